// The message texts of the GIF codec, exactly as the user sees them, and the
// labels of its progress reports.
#pragma once

namespace gifconsts {
// ReadExact raises this text on a short read, whereas ReadOneByte yields 0 at the end, so a
// truncated file need not produce it.
inline constexpr const char* sOutOfData = "途中でデータの終わりに達しました";
// Pixel indices are single bytes, so a table can use at most 256 entries, 0 to 255.
inline constexpr const char* sTooManyColors = "カラー テーブルがオーバーフローしました";
inline constexpr const char* sBadColorIndex = "カラー インデックスが無効です";
inline constexpr const char* sBadSignature = "GIF のシグネチャが無効です";
// Concerns the colour count of the global table; sBadImageDescriptor is its counterpart for one
// frame's local table.
inline constexpr const char* sBadScreenDescriptor =
    "スクリーン ディスクリプタに指定されているカラー数が無効です";
inline constexpr const char* sBadImageDescriptor =
    "イメージ ディスクリプタに指定されているカラー数が無効です";
inline constexpr const char* sUnknownExtension = "拡張子タイプが不明です";
inline constexpr const char* sBadExtensionLabel = "拡張子が無効です";
inline constexpr const char* sOutOfMemDIB = "GIF DIB のメモリ割り当てに失敗しました";
// TGIFBitReader reports an underrun as a warning and then returns -1, so decoding code must test
// for that value as well.
inline constexpr const char* sDecodeTooFewBits =
    "デコーダーのビット バッファー アンダーランが発生しました";
inline constexpr const char* sDecodeCircular = "デコーダー テーブル エントリが循環しています";
inline constexpr const char* sBadTrailer = "イメージ トレーラが無効です";
inline constexpr const char* sBadExtensionInstance =
    "内部エラー: 拡張インスタンスが拡張ラベルに一致しません";
inline constexpr const char* sBadBlockSize =
    "アプリケーション拡張ブロックのサイズがサポートされていません";
inline constexpr const char* sBadBlock = "GIF ブロック タイプが不明です";
inline constexpr const char* sUnsupportedClass =
    "オブジェクト タイプがオペレーションに対応していません";
inline constexpr const char* sInvalidData = "GIF データが無効です";
// Shares its wording with sBadWidth, so the text alone does not tell which dimension was rejected.
inline constexpr const char* sBadHeight = "画像サイズが無効です";
inline constexpr const char* sBadWidth = "画像サイズが無効です";
// Worded exactly like sScreenSizeExceeded, as sUnsupportedBitmap is like sInvalidPixelFormat; edit
// such pairs together to keep them alike.
inline constexpr const char* sFailedPaste = "画像が画面の論理サイズを超えています";
inline constexpr const char* sScreenSizeExceeded = "画像が画面の論理サイズを超えています";
inline constexpr const char* sNoColorTable =
    "グローバル/ローカル カラー テーブルが定義されていません";
inline constexpr const char* sBadPixelCoordinates = "ピクセル座標が無効です";
inline constexpr const char* sUnsupportedBitmap = "PixelFormat がサポートされていません";
inline constexpr const char* sInvalidPixelFormat = "PixelFormat がサポートされていません";
inline constexpr const char* sBadDimension = "画像サイズが正しくありません";
inline constexpr const char* sNoDIB = "画像に DIB がありません";
inline constexpr const char* sInvalidStream = "ストリーム操作が無効です";
inline constexpr const char* sInvalidColor = "色がカラー テーブルに存在しません";
inline constexpr const char* sInvalidBitSize = "bpp (bits per pixel) 値が無効です";
inline constexpr const char* sEmptyColorMap = "カラー テーブルが空です";
inline constexpr const char* sEmptyImage = "画像が空です";
// A frame holds a single FGCE pointer, so it can track just one graphic control extension.
inline constexpr const char* sMultipleGCE =
    "フレームに複数のグラフィック制御拡張ブロックが含まれています";
inline constexpr const char* sInvalidPalette = "パレットがないか、無効か、空です。";
inline constexpr const char* sGIFImageFile = "GIF 画像";
// Unlike sBadColorIndex, this text also tells the user that the colour map was extended.
inline constexpr const char* sBadColorIndexExtended =
    "カラー インデックスが無効です: カラー マップを拡張しました";
inline constexpr const char* sEmptyGIF = "空の GIF を保存できません";
inline constexpr const char* sInvalidBitmap = "ビットマップイメージが不正です";
inline constexpr const char* sUnknownClipboardFormat = "未対応のクリップボード形式です";

// Progress labels.
inline constexpr const char* sProgressLoading = "読み込み中";
inline constexpr const char* sProgressSaving = "保存中";
inline constexpr const char* sProgressConverting = "変換中";
inline constexpr const char* sProgressRendering = "レンダリング中";
// A bare noun, without the ending for work in progress that the other labels carry.
inline constexpr const char* sProgressCopying = "コピー";
inline constexpr const char* sProgressOptimizing = "最適化中";
} // namespace gifconsts
