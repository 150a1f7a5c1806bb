#include "mirror/history/pack_writer.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "support/file_writing.hpp"
#include "support/paths.hpp"
#include "support/strings.hpp"

namespace mirror::history {
namespace {

using support::Error;
using support::Result;
using support::Status;

constexpr unsigned kBlobType = 3;
constexpr std::size_t kFlushSize = std::size_t{1} << 20;
constexpr std::size_t kDeflateChunk = std::size_t{64} << 10;
constexpr std::size_t kMostDeflateInput = std::size_t{1} << 30;
// Larger contents are compressed a piece at a time (an index of 200,000
// issues is 84 MB); smaller ones whole.
constexpr std::size_t kLargestWholeContent = std::size_t{1} << 20;
constexpr std::uint64_t kLargeOffset = 0x80000000U;

void appendBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> static_cast<unsigned>(shift)) & 0xffU));
  }
}

// An object's type and size as a pack's entry begins: four bits of the
// size beside the type, then seven a byte, each byte but the last with its
// high bit set.
void appendObjectHeader(std::string& out, unsigned type, std::uint64_t size) {
  auto byte = static_cast<unsigned char>((type << 4U) | (size & 0x0fU));
  size >>= 4U;
  while (size != 0) {
    out.push_back(static_cast<char>(byte | 0x80U));
    byte = static_cast<unsigned char>(size & 0x7fU);
    size >>= 7U;
  }
  out.push_back(static_cast<char>(byte));
}

std::string packHeader(std::uint32_t count) {
  std::string header = "PACK";
  appendBigEndian(header, 2, 4);
  appendBigEndian(header, count, 4);
  return header;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool parseId(std::string_view hex, ObjectId& id) {
  if (hex.size() != id.size() * 2) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const int high = hexValue(hex[2 * i]);
    const int low = hexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    id[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

struct DigestContext {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  DigestContext() { EVP_DigestInit_ex(context, EVP_sha1(), nullptr); }
  ~DigestContext() { EVP_MD_CTX_free(context); }
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;
  void update(std::string_view bytes) const {
    EVP_DigestUpdate(context, bytes.data(), bytes.size());
  }
  ObjectId final() const {
    ObjectId id{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, id.data(), &length);
    return id;
  }
};

// The SHA-1 of the whole file `fd`, as a pack's trailer holds it.
Result<ObjectId> checksumOf(int fd, const std::string& path) {
  const DigestContext digest;
  std::string piece;
  for (std::uint64_t offset = 0;; offset += piece.size()) {
    piece.resize(kFlushSize);
    const ssize_t got = pread(fd, piece.data(), piece.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error::fromErrno(errno, "read", path);
    if (got == 0) break;
    piece.resize(static_cast<std::size_t>(got));
    digest.update(piece);
  }
  return digest.final();
}

}  // namespace

std::string packIndexOf(std::vector<PackEntry> entries, const ObjectId& packChecksum) {
  std::sort(entries.begin(), entries.end(),
            [](const PackEntry& a, const PackEntry& b) { return a.id < b.id; });
  std::string index = "\xfftOc";
  appendBigEndian(index, 2, 4);
  std::size_t below = 0;
  for (unsigned first = 0; first < 256; ++first) {
    while (below < entries.size() && entries[below].id[0] <= first) ++below;
    appendBigEndian(index, below, 4);
  }
  for (const PackEntry& entry : entries) {
    index.append(reinterpret_cast<const char*>(entry.id.data()), entry.id.size());
  }
  for (const PackEntry& entry : entries) appendBigEndian(index, entry.crc, 4);
  // Offsets past 2 GiB go to a table of 8-byte ones, named by position.
  std::string large;
  std::uint64_t largeCount = 0;
  for (const PackEntry& entry : entries) {
    if (entry.offset < kLargeOffset) {
      appendBigEndian(index, entry.offset, 4);
      continue;
    }
    appendBigEndian(index, kLargeOffset | largeCount++, 4);
    appendBigEndian(large, entry.offset, 8);
  }
  index.append(large);
  index.append(reinterpret_cast<const char*>(packChecksum.data()), packChecksum.size());
  const DigestContext digest;
  digest.update(index);
  const ObjectId own = digest.final();
  index.append(reinterpret_cast<const char*>(own.data()), own.size());
  return index;
}

// An id is a hash already: its first bytes are as good as any.
std::size_t PackWriter::IdHash::operator()(const ObjectId& id) const noexcept {
  std::size_t value = 0;
  std::memcpy(&value, id.data(), sizeof value);
  return value;
}

PackWriter::PackWriter(std::string packDir, std::string temporary, support::FileDescriptor fd,
                       Compressor compressor)
    : packDir_(std::move(packDir)),
      temporary_(std::move(temporary)),
      fd_(std::move(fd)),
      compressor_(std::move(compressor)) {}

PackWriter::~PackWriter() {
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

Result<PackWriter> PackWriter::create(const std::string& packDir) {
  std::string temporary = support::temporaryPath(support::joinPath(packDir, "pack"));
  Compressor compressor(libdeflate_alloc_compressor(1), libdeflate_free_compressor);
  if (!compressor) return Error("deflate: out of memory");
  const int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Error::fromErrno(errno, "create", temporary);
  PackWriter writer(packDir, std::move(temporary), support::FileDescriptor(fd),
                    std::move(compressor));
  writer.buffer_.reserve(kFlushSize + kDeflateChunk);
  writer.buffer_ = packHeader(0);  // its count is written at the end
  return writer;
}

Status PackWriter::flush() {
  if (const int error = support::writeAllAt(fd_.get(), buffer_, written_); error != 0) {
    return Error::fromErrno(error, "write", temporary_);
  }
  written_ += buffer_.size();
  buffer_.clear();
  return {};
}

Status PackWriter::addBlob(std::string_view id, std::string_view content) {
  PackEntry entry;
  if (!parseId(id, entry.id)) return Error("not an object id: " + std::string(id));
  if (!added_.insert(entry.id).second) return {};
  entry.offset = written_ + buffer_.size();
  const std::size_t start = buffer_.size();
  appendObjectHeader(buffer_, kBlobType, content.size());
  auto crc = content.size() <= kLargestWholeContent ? appendWhole(content, start)
                                                    : appendStreamed(content, start);
  if (!crc.ok()) return crc.error();
  entry.crc = crc.value();
  entries_.push_back(entry);
  if (buffer_.size() >= kFlushSize) return flush();
  return {};
}

// libdeflate's fastest level, which takes the whole content at once and
// compresses twice as fast as zlib's, to much the same size.
Result<std::uint32_t> PackWriter::appendWhole(std::string_view content, std::size_t start) {
  const std::size_t at = buffer_.size();
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor_.get(), content.size());
  buffer_.resize(at + bound);
  const std::size_t size = libdeflate_zlib_compress(compressor_.get(), content.data(),
                                                    content.size(), buffer_.data() + at, bound);
  if (size == 0) return Error("deflate failed");
  buffer_.resize(at + size);
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(buffer_.data() + start), buffer_.size() - start));
}

// zlib's fastest level a piece at a time, the pack written out whenever a
// megabyte is waiting, so that a file of many megabytes is never held
// twice.
Result<std::uint32_t> PackWriter::appendStreamed(std::string_view content, std::size_t start) {
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) return Error("deflate: out of memory");
  const std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&stream, deflateEnd);
  uLong crc = crc32_z(0, nullptr, 0);
  std::string_view rest = content;
  for (int status = Z_OK; status != Z_STREAM_END;) {
    const std::size_t at = buffer_.size();
    buffer_.resize(at + kDeflateChunk);
    stream.next_out = reinterpret_cast<Bytef*>(buffer_.data() + at);
    stream.avail_out = static_cast<uInt>(kDeflateChunk);
    if (stream.avail_in == 0 && !rest.empty()) {
      // zlib's input is not const in its declaration, and is only read;
      // its count is 32 bits wide.
      const std::size_t taken = std::min(rest.size(), kMostDeflateInput);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
      stream.avail_in = static_cast<uInt>(taken);
      rest.remove_prefix(taken);
    }
    status = deflate(&stream, rest.empty() ? Z_FINISH : Z_NO_FLUSH);
    buffer_.resize(at + kDeflateChunk - stream.avail_out);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      return Error("deflate failed");
    }
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer_.data() + start),
                  buffer_.size() - start);
    start = buffer_.size();
    if (buffer_.size() >= kFlushSize) {
      if (Status flushed = flush(); !flushed.ok()) return flushed.error();
      start = 0;
    }
  }
  return static_cast<std::uint32_t>(crc);
}

Status PackWriter::finish() {
  if (entries_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
    return {};
  }
  if (Status flushed = flush(); !flushed.ok()) return flushed;
  const std::string header = packHeader(static_cast<std::uint32_t>(entries_.size()));
  if (const int error = support::writeAllAt(fd_.get(), header, 0); error != 0) {
    return Error::fromErrno(error, "write", temporary_);
  }
  auto checksum = checksumOf(fd_.get(), temporary_);
  if (!checksum.ok()) return checksum.error();
  buffer_.assign(reinterpret_cast<const char*>(checksum.value().data()), checksum.value().size());
  if (Status flushed = flush(); !flushed.ok()) return flushed;
  // On the disk before its name says it is whole, and its index with it, as
  // git keeps the packs it writes: main is moved to commits whose files are
  // in this pack, also where the machine goes down after.
  if (fdatasync(fd_.get()) != 0) return Error::fromErrno(errno, "fdatasync", temporary_);
  const std::string name = support::joinPath(
      packDir_, "pack-" + support::lowerHexOf(checksum.value().data(), checksum.value().size()));
  if (rename(temporary_.c_str(), (name + ".pack").c_str()) != 0) {
    return Error::fromErrno(errno, "rename", temporary_);
  }
  temporary_.clear();
  return support::writeFileAtomically(name + ".idx", packIndexOf(entries_, checksum.value()),
                                      support::Durability::Durable);
}

}  // namespace mirror::history
