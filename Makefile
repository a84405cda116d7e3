# `make` builds, `make test` builds and runs every test, `make demo` builds and runs the
# demo; on a machine that may lack make, cmake or GoogleTest, ./build.sh installs what
# they need first (the README's two commands).
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
CLANG_BUILD ?= build-clang
JOBS ?= $(shell nproc)
# CMake's generated makefiles run make inside make, and every one of those announces
# the directory it enters and leaves: about a hundred lines of noise around each build.
# MAKEFLAGS reaches every make below this one (and a build tool that is not make
# ignores it).
MAKEFLAGS += --no-print-directory

.PHONY: all test test-load sanitize test-clang layering quirks tidy format-check format bench demo clean install \
        install-built uninstall

# TESTS=ON where tests run: without GoogleTest the configure step fails with a message
# instead of building a test run that leaves the unit tests out. `all` needs no
# GoogleTest, and says so (TESTS=OFF) so that a tree tested before still builds without.
all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTESTS=OFF
	cmake --build $(BUILD) -j$(JOBS)

test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTESTS=ON
	cmake --build $(BUILD) -j$(JOBS)
	ctest --test-dir $(BUILD) -j$(JOBS) --output-on-failure

# The load tests: the built programs over 2,000 and 200 files named by one quoted
# wildcard each, every output checked, and the limits of the wildcard expansion.
test-load:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTESTS=ON
	cmake --build $(BUILD) -j$(JOBS)
	$(BUILD)/load_tests

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# Debug build with the checks Release leaves out (assert(), #ifndef NDEBUG) and the C++
# library's assertions (_GLIBCXX_ASSERTIONS).
sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DTESTS=ON
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) -j$(JOBS) --output-on-failure

# Everything built and tested once more with clang++, warnings as errors as with g++.
test-clang:
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DTESTS=ON
	cmake --build $(CLANG_BUILD) -j$(JOBS)
	ctest --test-dir $(CLANG_BUILD) -j$(JOBS) --output-on-failure

# The include rules between the layers (also run by `make test`).
layering:
	bash .ci/check-layering

# The quirks' table (readers/README.md) and lists (formats/) against the code (also run
# by `make test`).
quirks:
	bash .ci/check-quirks

# clang-tidy 14 with the checks of .clang-tidy over every file the build compiles, JOBS at
# a time (.ci/tidy); it reads the compile_commands.json that configuring $(BUILD) writes.
tidy:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTESTS=ON
	JOBS=$(JOBS) bash .ci/tidy $(BUILD)

# Every C++ file against .clang-format with clang-format 14 (.ci/check-format); `make
# format` rewrites those that differ.
format-check:
	bash .ci/check-format

format:
	bash .ci/check-format --fix

# The benchmarks in bench/: start-up against /bin/true side by side, then every
# micro-benchmark that was built (they need Google Benchmark), the batches, and the
# host calls of a converted GIF.
bench: all
	bench/startup.sh $(BUILD)/empty_program
	for b in $(BUILD)/*_bench; do if [ -x "$$b" ]; then "$$b" || exit 1; fi; done
	BUILD=$(BUILD) bench/kelvat_batch.sh
	bench/zorvel_batch.sh $(BUILD)
	bench/host_calls.sh $(BUILD)

# The demo (demo/run.sh): draws three 320x200 sources (a sunset, flat shapes, a plasma),
# converts them with kelvat in each video mode and back with zorvel, converts a generated
# picture of every format zorvel reads, then lists what it made with PNG previews.
DEMO_DIR ?= $(BUILD)/demo
demo: all
	@bash demo/run.sh $(BUILD) $(DEMO_DIR)

# make install: build/zorvel and build/kelvat into $(DESTDIR)$(PREFIX)/bin, their manual
# pages into $(DESTDIR)$(PREFIX)/share/man/man1. install-built installs what $(BUILD)
# already holds without building (the install test uses it while other tests run);
# uninstall removes exactly the installed files.
PREFIX ?= /usr/local
BINDIR ?= $(PREFIX)/bin
MANDIR ?= $(PREFIX)/share/man
PROGRAMS = zorvel kelvat

install: all
	$(MAKE) install-built

install-built:
	install -d '$(DESTDIR)$(BINDIR)' '$(DESTDIR)$(MANDIR)/man1'
	for p in $(PROGRAMS); do \
	  install -m 755 '$(BUILD)'/$$p '$(DESTDIR)$(BINDIR)'/$$p || exit 1; \
	  install -m 644 man/$$p.1 '$(DESTDIR)$(MANDIR)/man1'/$$p.1 || exit 1; \
	done

uninstall:
	for p in $(PROGRAMS); do \
	  rm -f '$(DESTDIR)$(BINDIR)'/$$p '$(DESTDIR)$(MANDIR)/man1'/$$p.1; \
	done

# The fuzz targets (fuzz/*_fuzz.cpp) built with clang++ for libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, each run for FUZZ_SECONDS from its
# seed corpus and crashers. A finding ends the run and is left in $(FUZZ_BUILD)/findings.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 25
FUZZ_TARGETS = $(basename $(notdir $(wildcard fuzz/*_fuzz.cpp)))
.PHONY: fuzz
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_targets
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/findings/$$t; \
	  echo "fuzzing $$t for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 \
	    -max_len=4096 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/findings/$$t/ \
	    $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t $$(test -d fuzz/crashers/$$t && echo fuzz/crashers/$$t) \
	    > $(FUZZ_BUILD)/$$t.log 2>&1 || { tail -n 60 $(FUZZ_BUILD)/$$t.log; exit 1; }; \
	  grep -E '^#[0-9]+ *DONE|number_of_executed_units|new_units_added' $(FUZZ_BUILD)/$$t.log; \
	done

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(CLANG_BUILD)
