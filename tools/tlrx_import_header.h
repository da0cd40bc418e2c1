// The standard header of an imported raster: its layout and byte order, no
// data, map grid, units, acquisition time and SAR fields, checked whole
// before anything is written.
#pragma once

#include "tlrx_description_section.h"
#include "tlrx_import_options.h"
#include "tlrx_import_source.h"

// Fills theHeader for theSource. Each value of fdfImportFields() comes from
// its option, else from its metadata item; a complex source without a value
// the coherence chain needs, or a metadata item that cannot be read, is a
// CImportError naming the key.
void fdfBuildImportHeader(const CImportSource &theSource, const SImportOptions &theOptions, CDescription &theHeader);
