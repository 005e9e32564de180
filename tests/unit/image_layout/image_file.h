// The built boot image as a byte buffer, read the way a boot loader or firmware reads it:
// little-endian fields at file offsets, any alignment.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class ImageFile {
  public:
    // Reads the whole file; an empty buffer when it cannot be read.
    static ImageFile load(const std::string& path) {
        ImageFile image;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            unsigned char chunk[65536];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
                image.bytes_.insert(image.bytes_.end(), chunk, chunk + n);
            }
            std::fclose(f);
        }
        return image;
    }

    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    bool holds(size_t offset, size_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    unsigned char u8(size_t offset) const { return holds(offset, 1) ? bytes_[offset] : 0; }
    uint16_t u16(size_t offset) const {
        return static_cast<uint16_t>(u8(offset) | u8(offset + 1) << 8);
    }
    uint32_t u32(size_t offset) const {
        return static_cast<uint32_t>(u16(offset)) | static_cast<uint32_t>(u16(offset + 2)) << 16;
    }
    std::string text(size_t offset, size_t length) const {
        std::string s;
        for (size_t i = 0; i < length; ++i) {
            s += static_cast<char>(u8(offset + i));
        }
        return s;
    }

  private:
    std::vector<unsigned char> bytes_;
};
