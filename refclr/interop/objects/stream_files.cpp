// Whole files and pieces of files by name for the streams and saved state (streams.h,
// model.h): a file name argument as UTF-8, a file read whole or from an offset, and a save to a
// name through a new file beside it (file_beside.h).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "objects/streams.h"

#include "objects/model.h"
#include "core/registry.h"
#include "objects/file_beside.h"
#include "../../common/text.h"

namespace tarvex_ref {
namespace model {
namespace streams_detail {

// A file name argument as UTF-8; false after raising (null, empty or bad text).
bool path_of(const UnicodeView* path, std::string* out) {
    std::u16string units;
    ViewDecode d = decode_view(path, &units);
    if (d == ViewDecode::None) {
        raise_null("path");
        return false;
    }
    if (units.find(u'\0') != std::u16string::npos) {
        raise_managed("ArgumentException", "Null character in path. (Parameter 'path')");
        return false;
    }
    if (d == ViewDecode::Bad || !tarvex_ref_text::utf16_to_utf8(units.c_str(), out)) {
        raise_managed("ArgumentException", "The path is not valid text. (Parameter 'path')");
        return false;
    }
    if (out->empty()) {
        raise_managed("ArgumentException", "The value cannot be an empty string. (Parameter 'path')");
        return false;
    }
    return true;
}

// The whole file; false after raising.
bool read_file(const std::string& name, std::string* data) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) {
        raise_path_error(errno, name, true);
        return false;
    }
    // a file that tells its size (a regular one) is read at once into a text of that size
    long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    if (std::fseek(f, 0, SEEK_SET) != 0) size = -1;
    std::clearerr(f);
    if (size > 0 && size <= INT32_MAX) {
        std::size_t at = data->size();
        data->resize(at + static_cast<std::size_t>(size));
        data->resize(at + std::fread(&(*data)[at], 1, static_cast<std::size_t>(size), f));
    }
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data->append(chunk, n);
    bool failed = std::ferror(f) != 0;
    int err = errno;
    std::fclose(f);
    if (failed) {
        raise_path_error(err == ENOENT ? EIO : err, name, true);
        return false;
    }
    return true;
}

}  // namespace streams_detail

using namespace streams_detail;

bool path_text(const UnicodeView* path, std::string* out) {
    return guarded<bool>(false, [&]() -> bool { return out && path_of(path, out); });
}

bool read_file_bytes(const std::string& name, std::string* data) {
    return guarded<bool>(false, [&]() -> bool { return data && read_file(name, data); });
}

bool write_file_bytes(const std::string& name, const std::string& data, bool append) {
    return guarded<bool>(false, [&]() -> bool {
        if (!append)  // a save: beside the file, renamed over it
            return files::save_by_name(name, [&](const std::function<std::FILE*()>& open, std::FILE** f, int* err) {
                if (!(*f = open())) return StateFile::NotWritten;
                if (std::fwrite(data.data(), 1, data.size(), *f) == data.size()) return StateFile::Written;
                *err = errno;
                return StateFile::Failed;
            });
        std::FILE* f = std::fopen(name.c_str(), "ab");
        if (!f) {
            raise_path_error(errno, name, false);
            return false;
        }
        bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
        int err = errno;
        if (std::fclose(f) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok) raise_managed("IOException", "Could not write the file '" + name + "': " + std::strerror(err));
        return ok;
    });
}

bool write_file_text(const std::string& name, std::string_view head, std::string_view rest) {
    return guarded<bool>(false, [&]() -> bool {
        return files::save_by_name(name, [&](const std::function<std::FILE*()>& open, std::FILE** f, int* err) {
            if (!(*f = open())) return StateFile::NotWritten;
            // An empty view may hold no pointer at all, which fwrite must not be given.
            auto put = [&](std::string_view piece) {
                return piece.empty() || std::fwrite(piece.data(), 1, piece.size(), *f) == piece.size();
            };
            if (put(head) && put(rest)) return StateFile::Written;
            *err = errno;
            return StateFile::Failed;
        });
    });
}

bool read_file_at(const std::string& name, int64_t offset, std::size_t max, std::string* out, std::size_t keep) {
    return guarded<bool>(false, [&]() -> bool {
        std::FILE* f = std::fopen(name.c_str(), "rb");
        if (!f) {
            out->clear();
            raise_path_error(errno, name, true);
            return false;
        }
        bool ok = std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0;
        if (ok) {
            out->resize(keep + max);  // on a text of that size already (a reader's piece reused), no fill
            std::size_t n = std::fread(&(*out)[keep], 1, max, f);
            ok = std::ferror(f) == 0;
            out->resize(keep + n);
        }
        int err = errno;
        std::fclose(f);
        if (!ok) out->clear();
        if (!ok) raise_path_error(err == ENOENT ? EIO : err, name, true);
        return ok;
    });
}

}  // namespace model
}  // namespace tarvex_ref
