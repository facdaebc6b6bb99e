// Links and tags of the workspace index: extraction from a text
// (links/extract.h) and resolution against the index (links/resolve.h).
#pragma once

#include "index/links/extract.h"
#include "index/links/resolve.h"
