// Keeps the library non-empty while only headers exist; the header is all there is.
#include "kestrin/source_location.hpp"
