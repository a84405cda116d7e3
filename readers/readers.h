// Every picture reader of ZORVEL, as the driver and format detection call them. Each
// is given a handle open for reading at the file's first byte and returns a LoadOutcome
// (readers/load_outcome.h): a new Picture that the caller owns, or the failure with its
// reason after releasing everything it took (readers/load_guard.h). Each also leaves
// the reason in the PC program's load_status (readers/reader_data.h). The caller
// closes the file.
#pragma once

#include <cstdint>

#include "readers/block_reader.h"
#include "readers/bsave_reader.h"
#include "readers/gif_reader.h"
#include "readers/load_picture.h"
#include "readers/pcx_reader.h"
#include "readers/reader_data.h"
#include "readers/vendal_reader.h"
