/*
 * Defines IOBuffer's defaulted destructor out of line, in this one translation unit.
 */
#include "buffers/IOBuffer.h"

IOBuffer::~IOBuffer() = default;
