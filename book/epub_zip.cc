#include "book/epub_zip.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "sys/output_file.h"

namespace wxsave {
namespace {

constexpr size_t kPiece = size_t{64} << 10;

// Where libzip writes the container: a scratch file it may go back in, to
// fill in a header once an entry's size is known.
struct Assembly {
  ScratchFile file;
  uint64_t position = 0;
  zip_error_t error;
  Assembly() { zip_error_init(&error); }
  ~Assembly() { zip_error_fini(&error); }
};

zip_int64_t writeCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* assembly = static_cast<Assembly*>(userdata);
  try {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
      case ZIP_SOURCE_STAT: {
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &assembly->error);
        if (stat == nullptr) return -1;
        zip_stat_init(stat);
        stat->size = assembly->file.size();
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      // A new container: nothing before it to read, nothing to keep open or
      // to remove; its bytes stay in the scratch file until write() copies them.
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_READ:
      case ZIP_SOURCE_SEEK:
      case ZIP_SOURCE_TELL:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
      case ZIP_SOURCE_COMMIT_WRITE:
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE:
        return 0;
      case ZIP_SOURCE_BEGIN_WRITE:
        assembly->file.clear();
        assembly->position = 0;
        return 0;
      case ZIP_SOURCE_WRITE:
        assembly->file.writeAt(assembly->position,
                               std::string_view(static_cast<const char*>(data), static_cast<size_t>(length)));
        assembly->position += length;
        return static_cast<zip_int64_t>(length);
      case ZIP_SOURCE_SEEK_WRITE: {
        zip_int64_t offset = zip_source_seek_compute_offset(assembly->position, assembly->file.size(), data,
                                                            length, &assembly->error);
        if (offset < 0) return -1;
        assembly->position = static_cast<uint64_t>(offset);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(assembly->position);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&assembly->error, data, length);
      default:
        zip_error_set(&assembly->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  } catch (const std::exception&) {
    zip_error_set(&assembly->error, ZIP_ER_WRITE, ENOSPC);
    return -1;
  }
}

// An entry's bytes from a part of a scratch file, a piece at a time.
struct Slice {
  Slice(const ScratchFile* file, uint64_t offset, uint64_t size) : file(file), offset(offset), size(size) {
    zip_error_init(&error);
  }
  const ScratchFile* file;
  uint64_t offset;
  uint64_t size;
  uint64_t done = 0;
  zip_error_t error;
};

zip_int64_t sliceCallback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* slice = static_cast<Slice*>(userdata);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_OPEN:
      slice->done = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      uint64_t n = std::min<uint64_t>(length, slice->size - slice->done);
      try {
        slice->file->read(slice->offset + slice->done, static_cast<char*>(data), static_cast<size_t>(n));
      } catch (const std::exception&) {
        zip_error_set(&slice->error, ZIP_ER_READ, EIO);
        return -1;
      }
      slice->done += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &slice->error);
      if (stat == nullptr) return -1;
      zip_stat_init(stat);
      stat->size = slice->size;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&slice->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&slice->error);
      delete slice;
      return 0;
    default:
      zip_error_set(&slice->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

[[noreturn]] void fail(const std::string& file, const std::string& reason) {
  throw std::runtime_error("cannot write " + file + ": " + reason);
}

std::string errorOf(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

}  // namespace

EpubZip::EpubZip() { add("mimetype", "application/epub+zip"); }

void EpubZip::add(std::string name, std::string bytes) {
  Entry entry;
  entry.name = std::move(name);
  entry.bytes = std::move(bytes);
  entries_.push_back(std::move(entry));
}

void EpubZip::add(std::string name, const ScratchFile& file, uint64_t offset, uint64_t size) {
  Entry entry;
  entry.name = std::move(name);
  entry.file = &file;
  entry.offset = offset;
  entry.size = size;
  entries_.push_back(std::move(entry));
}

void EpubZip::write(const std::string& file) const {
  Assembly assembly;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* destination = zip_source_function_create(writeCallback, &assembly, &error);
  if (destination == nullptr) fail(file, zip_error_strerror(&error));
  zip_t* archive = zip_open_from_source(destination, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    std::string reason = zip_error_strerror(&error);
    zip_source_free(destination);
    zip_error_fini(&error);
    fail(file, reason);
  }
  zip_error_fini(&error);
  // Entry times from the run's clock: the book's own time.
  std::time_t now = std::time(nullptr);
  for (const Entry& entry : entries_) {
    zip_source_t* source = nullptr;
    if (entry.file == nullptr) {
      source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    } else {
      auto* slice = new Slice(entry.file, entry.offset, entry.size);
      source = zip_source_function(archive, sliceCallback, slice);
      if (source == nullptr) {
        zip_error_fini(&slice->error);
        delete slice;
      }
    }
    zip_int64_t index =
        source == nullptr ? -1 : zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      std::string reason = errorOf(archive);
      if (source != nullptr) zip_source_free(source);
      zip_discard(archive);
      fail(file, reason);
    }
    bool stored = entry.name == "mimetype";
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), now, 0) != 0) {
      std::string reason = errorOf(archive);
      zip_discard(archive);
      fail(file, reason);
    }
  }
  if (zip_close(archive) != 0) {
    std::string reason = errorOf(archive);
    zip_discard(archive);
    fail(file, reason);
  }
  PendingFile out(file, FileMode::binary);
  std::string piece;
  for (uint64_t at = 0; at < assembly.file.size();) {
    piece.resize(static_cast<size_t>(std::min<uint64_t>(kPiece, assembly.file.size() - at)));
    assembly.file.read(at, piece.data(), piece.size());
    out.write(piece);
    at += piece.size();
  }
  out.commit();
}

std::unique_ptr<ZipReader> ZipReader::open(const std::string& file) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return nullptr;
  return std::unique_ptr<ZipReader>(new ZipReader(archive));
}

ZipReader::~ZipReader() { zip_discard(static_cast<zip_t*>(archive_)); }

std::optional<std::string> ZipReader::read(const std::string& name, uint64_t max_size) const {
  auto* archive = static_cast<zip_t*>(archive_);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive, name.c_str(), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
      stat.size > max_size)
    return std::nullopt;
  zip_file_t* entry = zip_fopen(archive, name.c_str(), 0);
  if (entry == nullptr) return std::nullopt;
  std::string bytes(static_cast<size_t>(stat.size), '\0');
  zip_int64_t got = zip_fread(entry, bytes.data(), bytes.size());
  zip_fclose(entry);
  if (got < 0 || static_cast<uint64_t>(got) != stat.size) return std::nullopt;
  return bytes;
}

}  // namespace wxsave
