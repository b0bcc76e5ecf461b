// The JPEG codec's message texts, kept together as the codec shows them.
#pragma once

namespace jconsts {
// %d is libjpeg's numeric message code of the failure.
inline constexpr const char* sJPEGError = "JPEG エラー #%d";
inline constexpr const char* sJPEGImageFile = "JPEG イメージファイル";
inline constexpr const char* sChangeJPGSize = "JPEG イメージのサイズは変更できません";
} // namespace jconsts
