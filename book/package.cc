#include "book/package.h"

#include "book/xml_text.h"
#include "markdown/content_name.h"

namespace wxsave {

const char kPackagePath[] = "EPUB/package.opf";
const char kPackageFolder[] = "EPUB/";

namespace {

std::string attribute(std::string_view text) {
  std::string out;
  appendXmlAttribute(out, text);
  return out;
}

// A title that shows: documents and the table of contents need one.
std::string shownTitle(std::string_view title) {
  std::string text = xmlText(title);
  return text.find_first_not_of(" \t\n") == std::string::npos ? "（无标题）" : text;
}

}  // namespace

std::string containerDocument() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
         "<rootfiles><rootfile full-path=\"" +
         std::string(kPackagePath) +
         "\" media-type=\"application/oebps-package+xml\"/></rootfiles>\n"
         "</container>\n";
}

std::string xhtmlHead(std::string_view title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
         "lang=\"zh-CN\" xml:lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" +
         shownTitle(title) + "</title>\n</head>\n<body>\n";
}

std::string packageDocument(const Package& package) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"book-id\" "
      "xml:lang=\"zh-CN\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "<dc:identifier id=\"book-id\">" +
      xmlText(package.identifier) + "</dc:identifier>\n<dc:title>" + shownTitle(package.title) +
      "</dc:title>\n";
  if (package.creator.find_first_not_of(" \t\n") != std::string::npos)
    out += "<dc:creator>" + xmlText(package.creator) + "</dc:creator>\n";
  out += "<dc:language>zh-CN</dc:language>\n<meta property=\"dcterms:modified\">" +
         xmlText(package.modified) +
         "</meta>\n</metadata>\n<manifest>\n"
         "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
         "<item id=\"cover\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n";
  for (size_t i = 0; i < package.chapters.size(); ++i)
    out += "<item id=\"c" + std::to_string(i + 1) + "\" href=\"" + attribute(package.chapters[i].href) +
           "\" media-type=\"application/xhtml+xml\"/>\n";
  for (size_t i = 0; i < package.images.size(); ++i)
    out += "<item id=\"i" + std::to_string(i + 1) + "\" href=\"" + attribute(package.images[i].href) +
           "\" media-type=\"" + attribute(package.images[i].media_type) + "\"/>\n";
  out += "</manifest>\n<spine>\n<itemref idref=\"cover\"/>\n<itemref idref=\"nav\"/>\n";
  for (size_t i = 0; i < package.chapters.size(); ++i)
    out += "<itemref idref=\"c" + std::to_string(i + 1) + "\"/>\n";
  out += "</spine>\n</package>\n";
  return out;
}

std::string navigationDocument(const Package& package) {
  std::string out = xhtmlHead("目录") + "<nav epub:type=\"toc\" id=\"toc\">\n<h1>目录</h1>\n<ol>\n";
  for (const PackageItem& chapter : package.chapters)
    out += "<li><a href=\"" + attribute(chapter.href) + "\">" + shownTitle(chapter.title) + "</a></li>\n";
  out += "</ol>\n</nav>\n</body>\n</html>\n";
  return out;
}

std::string coverPage(const Package& package) {
  std::string out = xhtmlHead(package.title) + "<section epub:type=\"titlepage\">\n<h1>" +
                    shownTitle(package.title) + "</h1>\n";
  if (package.creator.find_first_not_of(" \t\n") != std::string::npos)
    out += "<p>" + xmlText(package.creator) + "</p>\n";
  out += "<p>" + std::to_string(package.chapters.size()) + " 篇</p>\n</section>\n</body>\n</html>\n";
  return out;
}

std::string bookIdentifier(std::string_view key) {
  Sha256 hash;
  hash.update("wxsave book ");
  hash.update(key);
  std::string hex = hash.hex().substr(0, 32);
  hex[12] = '8';  // version 8: a UUID whose bits its maker defines
  static const char kVariant[] = "89ab";
  hex[16] = kVariant[(hex[16] >= 'a' ? hex[16] - 'a' + 10 : hex[16] - '0') & 3];
  return "urn:uuid:" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

}  // namespace wxsave
