// A read position inside [begin, begin + size) that never moves past the end: every read
// says whether the bytes were there, so no parser can step outside the caller's input.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace pelko::xz {

class input_cursor {
  public:
    input_cursor(const uint8_t* begin, size_t size) : begin_(begin), size_(size) {}

    size_t position() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }
    const uint8_t* here() const { return begin_ + pos_; }
    const uint8_t* at(size_t position) const { return begin_ + position; }

    bool skip(size_t count) {
        if (count > remaining()) {
            return false;
        }
        pos_ += count;
        return true;
    }

    bool byte(uint8_t& value) {
        if (pos_ == size_) {
            return false;
        }
        value = begin_[pos_++];
        return true;
    }

    // A big-endian 16-bit field, as LZMA2 chunk headers store their sizes.
    bool big_endian_16(uint32_t& value) {
        if (remaining() < 2) {
            return false;
        }
        value = uint32_t{begin_[pos_]} << 8 | begin_[pos_ + 1];
        pos_ += 2;
        return true;
    }

    bool little_endian_32(uint32_t& value) {
        if (remaining() < 4) {
            return false;
        }
        value = load_le32(here());
        pos_ += 4;
        return true;
    }

    // The .xz variable-length integer: seven bits a byte, low bits first, at most nine bytes,
    // and no superfluous zero byte at its end.
    bool vli(uint64_t& value) {
        value = 0;
        for (unsigned i = 0; i < vli_bytes_max; ++i) {
            uint8_t b;
            if (!byte(b)) {
                return false;
            }
            value |= uint64_t{b & 0x7Fu} << (7 * i);
            if ((b & 0x80) == 0) {
                return b != 0 || i == 0;
            }
        }
        return false;
    }

    static uint32_t load_le32(const uint8_t* p) {
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }

  private:
    static constexpr unsigned vli_bytes_max = 9;

    const uint8_t* begin_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace pelko::xz
