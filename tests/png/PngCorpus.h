// The conformance corpus as the tests and the results tool see it: which files
// there are, which must fail, and our decode in the comparison form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codecs/pngimage/pngimage.h"
#include "tests/png/LibpngOracle.h"

namespace pngtest {

// The corpus's png folder, or empty when the corpus is absent.
std::string corpusPngDir();

// Paths relative to the png folder, sorted; golden files excluded.
std::vector<std::string> corpusFiles(const std::string& pngDir);

enum class Expectation { Decode, Reject, Either };
Expectation expectationOf(const std::string& relativePath);

std::vector<std::uint8_t> readFile(const std::string& path);

// Our decoded image in the form of ReferenceImage (tRNS of grey and RGB
// images left out: the codec keeps it as a colour key, not a plane).
ReferenceImage normalizedOf(TPngImage& png);

// The reference with our gamma tables applied where the codec applies them (colour samples and
// palettes).
void applyOurGamma(ReferenceImage& ref, TPngImage& png, const std::vector<std::uint8_t>& file);

// One row of the results table: "<planes crc32>" or "<class> <message>".
std::string resultOf(const std::vector<std::uint8_t>& file);

bool isCodecException(const std::string& className);

} // namespace pngtest
