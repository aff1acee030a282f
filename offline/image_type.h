// What kind of image or font a response holds, for a data: URL. Only a
// plain media type token is ever returned, never quotes or markup.
#ifndef WXSAVE_OFFLINE_IMAGE_TYPE_H_
#define WXSAVE_OFFLINE_IMAGE_TYPE_H_

#include <optional>
#include <string>
#include <string_view>

namespace wxsave {

// The media type of an image fetched from `url`: the response's own
// `media_type` when it is image/*; otherwise what the bytes show (PNG, JPEG,
// GIF, WebP, SVG); otherwise the URL's wx_fmt query parameter. Nothing when
// the body is no image: empty, or an HTML page (an error page, say).
std::optional<std::string> imageType(std::string_view media_type, std::string_view body,
                                     std::string_view url);

// The type of a raster image by its first bytes alone, whatever a server or
// a URL calls it: PNG (APNG too), JPEG, GIF, WebP, AVIF, BMP, ICO, TIFF.
// Nothing for any other body, SVG included (a script, once opened by itself).
std::optional<std::string> rasterImageType(std::string_view head);

// What url(...) in CSS may name: an image as imageType types it, else a font
// by its media type (font/*) or its bytes (WOFF, WOFF2, TrueType, OpenType).
std::optional<std::string> cssResourceType(std::string_view media_type, std::string_view body,
                                           std::string_view url);

}  // namespace wxsave

#endif  // WXSAVE_OFFLINE_IMAGE_TYPE_H_
