// MD5 of a byte string, as the desktop's thumbnail cache names its files.
#pragma once

#include <string>
#include <string_view>

// The 32 lower-case hexadecimal digits of the MD5 digest of `bytes`.
std::string Md5Hex(std::string_view bytes);
