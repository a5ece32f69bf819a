#pragma once

#include <cstdint>

// Unix seconds of an HTTP date in one of the forms "06/Nov/1994 08:49:37",
// "06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 GMT" and
// "06-Nov-1994 08:49:37"; 0 when the text is none of them, or its year is not
// after 1970.
int64_t parseHttpDate(const char* text);
