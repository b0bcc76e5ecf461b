// The message texts of the PNG codec, exactly as the user sees them.
#pragma once

namespace pnglang {
// Being inline, each constant is one object shared by all units that include the header, and
// adjacent literals join with nothing between them, so a space needed at a break must stand inside
// the quotes, as it does before "(CRC".
inline constexpr const char* EPngInvalidCRCText =
    "この \"Portable Network Graphics\" 画像は有効ではありません。不正なデータが含まれるからです "
    "(CRC エラー)";
inline constexpr const char* EPNGInvalidIHDRText =
    "\"Portable Network Graphics\" 画像はロードできませんでした。データのメイン部分の 1 つ (IHDR) "
    "が破損している可能性があるからです。";
// The text says only that the picture has no image part; it does not speak of several.
inline constexpr const char* EPNGMissingMultipleIDATText =
    "この \"Portable Network Graphics\" 画像は無効です。画像部分がないからです。";
// Ends in a label, a colon and a space, so it reads as a prefix for a detail. ZLibErrorTexts below
// has matching details: result -3 gives entry 3, "data error (-3)". Both are plain pointers, so
// joining them needs a string object first.
inline constexpr const char* EPNGZLIBErrorText =
    "画像を解凍できませんでした。不正な圧縮データが含まれるためです。\r\n 説明: ";
inline constexpr const char* EPNGInvalidPaletteText =
    "\"Portable Network Graphics\" 画像に不正なパレットが含まれます。";
inline constexpr const char* EPNGInvalidFileHeaderText =
    "読み取られたファイルは有効な \"Portable Network Graphics\" "
    "画像ではありません。無効なヘッダーが含まれるからです。 "
    "このファイルは破損している可能性があります。取得をやり直してください。";
inline constexpr const char* EPNGIHDRNotFirstText =
    "\"Portable Network Graphics\" 画像はサポートされていない、あるいは無効です\r\n(IHDR "
    "チャンクが最初にありません)。";
inline constexpr const char* EPNGNotExistsText =
    "PNG 画像はリソース ID からロードできませんでした。";
// The limit 65535 is written out as text and tied to no constant, so a changed limit has to be
// edited here too.
inline constexpr const char* EPNGSizeExceedsText =
    "この \"Portable Network Graphics\" 画像はサポートされていません。幅または高さが最大値 (65535 "
    "ピクセル) を超えているからです。";
inline constexpr const char* EPNGUnknownPalEntryText = "対応するパレット エントリがありません。";
// Copies the pointer, not the characters: a rewording above changes both, and the message alone
// cannot tell a missing palette from a missing entry.
inline constexpr const char* EPNGMissingPaletteText = EPNGUnknownPalEntryText;
inline constexpr const char* EPNGUnknownCriticalChunkText =
    "この \"Portable Network Graphics\" 画像には不明な必須部分が含まれ、デコードできませんでした。";
inline constexpr const char* EPNGUnknownCompressionText =
    "この \"Portable Network Graphics\" "
    "画像は不明な圧縮方式でエンコードされていて、デコードできませんでした。";
inline constexpr const char* EPNGUnknownInterlaceText =
    "この \"Portable Network Graphics\" "
    "画像は不明なインタレース方式を使用していて、デコードできませんでした。";
inline constexpr const char* EPNGCannotAssignChunkText =
    "チャンクは割り当て対象と互換性が必要です。";
inline constexpr const char* EPNGUnexpectedEndText =
    "この \"Portable Network Graphics\" "
    "画像は無効です。デコーダが予期しないファイルの終端を検出したためです。";
inline constexpr const char* EPNGNoImageDataText =
    "この \"Portable Network Graphics\" 画像にはデータが含まれていません。";
inline constexpr const char* EPNGCannotChangeSizeText =
    "サイズ変更する画像の新しいサイズは有効ではありません。";
// The refusal concerns a critical chunk that the picture already has.
inline constexpr const char* EPNGCannotAddChunkText =
    "プログラムが現在の画像に既存の必須チャンクの追加を試行しました。これは許可されていません。";
// Here the reason is the state of the current picture, not the chunk being added.
inline constexpr const char* EPNGCannotAddInvalidImageText =
    "新しいチャンクの追加は許可されていません。現在の画像が有効ではないからです。";
// Shares the text about loading by resource ID, so any rewording there must fit both uses.
inline constexpr const char* EPNGCouldNotLoadResourceText = EPNGNotExistsText;
inline constexpr const char* EPNGOutMemoryText =
    "一部の操作が実行されませんでした。システムのリソースが不足しているためです。一部のウィンドウを"
    "閉じてやり直してください。";
inline constexpr const char* EPNGCannotChangeTransparentText =
    "各ピクセルに対するアルファ値 (COLOR_RGBALPHA と COLOR_GRAYSCALEALPHA) を含む PNG "
    "画像で透過色のビット設定は許可されていません";
inline constexpr const char* EPNGHeaderNotPresentText =
    "この操作は有効ではありません。現在の画像に有効なヘッダーがないからです。";
// Same pointer as the resize message, which must stay declared above this line.
inline constexpr const char* EInvalidNewSize = EPNGCannotChangeSizeText;
inline constexpr const char* EInvalidSpec =
    "\"Portable Network Graphics\" を作成できませんでした。不正な画像タイプ "
    "パラメータが指定されています。";

// zlib's result texts, entry c + 6 for result c.
inline constexpr const char* ZLibErrorTexts[9] = {"incompatible version (-6)",
                                                  "buffer error (-5)",
                                                  "insufficient memory (-4)",
                                                  "data error (-3)",
                                                  "stream error (-2)",
                                                  "file error (-1)",
                                                  "(0)",
                                                  "stream end (1)",
                                                  "need dictionary (2)"};
} // namespace pnglang
