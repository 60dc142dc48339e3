#include "compress/fifaComprFile.h"

#include <algorithm>
#include <vector>

#include "compress/fifaCompr.h"
#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "platform/Parallel.h"
#include "platform/SafeWrite.h"

namespace {

// What the conversions log for a stream that does not decode whole,
// whatever the codec found wrong with it.
const char* const kBadLength = "Decompression error: bad length ";

// A file decoded to this many bytes or more is written while it is decoded,
// in parts of kSideStep bytes.
constexpr size_t kSideBySide = 4 << 20;
constexpr size_t kSideStep = 1 << 20;

// Reads up to limit bytes of an open file from its start into a new buffer;
// size is how many.
bool ReadAll(platform::File& file, size_t limit, platform::LargeBuffer& bytes, size_t& size) {
    int64_t length = file.Length();
    if (length < 0 || !file.Seek(0)) return false;
    size = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(limit)));
    bytes = platform::LargeBuffer(size);
    if (size > 0 && !bytes.data()) return false;
    return file.ReadExact(bytes.data(), size);
}

// Writes data (after what out holds) as the new content of name through
// the safe-write service: the old file stays as it was on any failure. The
// one place where the conversions write a file.
bool ReplaceFileContent(platform::ReplacementFile& out, const std::string& name, const uint8_t* data, size_t size) {
    if (!out.IsOpen() || (size > 0 && !out.Write(data, size)) || out.Seal() != platform::IoStatus::Ok) {
        LogMessage(lvWarning, "Cannot create file " + out.NewPath());
        return false;
    }
    if (out.Commit() != platform::IoStatus::Ok) {
        LogMessage(lvWarning, "Cannot create file " + name);
        return false;
    }
    return true;
}

bool ReplaceFileContent(const std::string& name, const uint8_t* data, size_t size) {
    platform::ReplacementFile out(name);
    return ReplaceFileContent(out, name, data, size);
}

enum class Probe { Unreadable, Plain, Compressed };

// Reads the first two bytes of a file; a file that cannot be opened is
// reported with a WARNING.
Probe ProbeFile(const std::string& name) {
    platform::File file = platform::File::Open(name, platform::File::Mode::Read);
    if (!file.IsOpen()) {
        LogMessage(lvWarning, "Cannot open file " + name);
        return Probe::Unreadable;
    }
    uint8_t sig[2];
    size_t got = file.Read(sig, 2);
    return RefPackHasSignature(sig, got) ? Probe::Compressed : Probe::Plain;
}

// Opens a file for the in-place conversion (its read-only attribute
// cleared first); logs the failure.
platform::File OpenForConversion(const std::string& name) {
    if (platform::IsReadOnly(name)) platform::ClearReadOnly(name);
    platform::File file = platform::File::Open(name, platform::File::Mode::ReadWrite);
    if (!file.IsOpen()) LogMessage(lvWarning, "Cannot open file " + name);
    return file;
}

// Decodes a whole stream read into memory; a damaged one is reported.
RefPackDecoded DecodeReported(const std::vector<uint8_t>& packed) {
    RefPackDecoded plain = RefPackDecode(packed.data(), packed.size());
    if (!plain.Complete()) LogMessage(lvWarning, kBadLength);
    return plain;
}

}  // namespace

bool IsCompressedFile(const std::string& name) { return ProbeFile(name) == Probe::Compressed; }

bool IsCompressedStream(platform::Stream& stream) {
    const int64_t start = stream.Position();
    uint8_t sig[2];
    size_t got = stream.Read(sig, 2);
    stream.Seek(start);
    return RefPackHasSignature(sig, got);
}

bool DecompressFile(const std::string& name) {
    if (!platform::FileExists(name) || !IsCompressedFile(name)) return false;
    platform::LargeBuffer packed;
    size_t length = 0;
    {
        platform::File file = OpenForConversion(name);
        if (!file.IsOpen()) return false;
        if (!ReadAll(file, RefPackMaxStream, packed, length)) {
            LogMessage(lvWarning, "Cannot open file " + name);
            return false;
        }
        // Checked again under the lock: the file may have changed since.
        if (!RefPackHasSignature(packed.data(), length)) return false;
    }
    size_t header = 0, declared = 0;
    if (!RefPackReadHeader(packed.data(), length, &header, &declared)) {
        LogMessage(lvWarning, kBadLength);
        return false;
    }
    platform::LargeBuffer plain(declared);
    if (declared > 0 && !plain.data()) {
        LogMessage(lvWarning, kBadLength);
        return false;
    }
    size_t produced = 0;
    auto decodeWhole = [&]() {
        const RefPackStatus status = RefPackDecodeInto(packed.data(), length, plain.data(), declared, &produced);
        // A damaged stream leaves the file as it is.
        if (status == RefPackStatus::Ok && produced == declared) return true;
        LogMessage(lvWarning, kBadLength);
        return false;
    };
    if (declared < kSideBySide || platform::ProcessorCount() < 2)
        return decodeWhole() && ReplaceFileContent(name, plain.data(), declared);
    platform::ReplacementFile out(name);
    if (!out.IsOpen()) return decodeWhole() && ReplaceFileContent(out, name, plain.data(), declared);
    // A large file is written while it is decoded: the new file takes each
    // part as soon as it is final, so that the system writes it out meanwhile.
    RefPackStatus status = RefPackStatus::Truncated;
    bool written = true;
    platform::RisingCount ready;
    platform::RunSideBySide(
        [&] {
            struct TFinish {
                platform::RisingCount& count;
                ~TFinish() { count.Finish(); }
            } finish{ready};
            status = RefPackDecodeInto(packed.data(), length, plain.data(), declared, &produced, kSideStep,
                                       [&](size_t n) { ready.Raise(n); });
            if (status == RefPackStatus::Ok && produced == declared) ready.Raise(declared);
        },
        [&] {
            size_t taken = 0;
            for (bool finished = false; !finished;) {
                const size_t n = ready.WaitAbove(taken, &finished);
                if (n > taken && written) written = out.Write(plain.data() + taken, n - taken);
                taken = n;
            }
        });
    if (status != RefPackStatus::Ok || produced != declared) {
        out.Abandon();
        LogMessage(lvWarning, kBadLength);
        return false;
    }
    // A write that failed is reported by the seal.
    return ReplaceFileContent(out, name, nullptr, 0);
}

void DecompressInMemory(std::vector<uint8_t>& data) {
    if (!RefPackHasSignature(data.data(), data.size())) return;
    // As much as DecompressFile reads of a file.
    RefPackDecoded plain = RefPackDecode(data.data(), std::min(data.size(), RefPackMaxStream));
    if (!plain.Complete()) {
        LogMessage(lvWarning, kBadLength);
        return;
    }
    data = std::move(plain.bytes);
}

namespace {

// True when the bytes are a RefPack stream that decodes, without a fault,
// to exactly its declared size: data that is compressed already. Bytes that
// only start with the signature are not.
bool IsWholeStream(const uint8_t* bytes, size_t length) {
    if (!RefPackHasSignature(bytes, length) || length > RefPackMaxStream) return false;
    size_t header = 0, declared = 0;
    if (!RefPackReadHeader(bytes, length, &header, &declared)) return false;
    platform::LargeBuffer plain(declared);
    if (declared > 0 && !plain.data()) return false;
    size_t produced = 0;
    return RefPackDecodeInto(bytes, length, plain.data(), declared, &produced) == RefPackStatus::Ok &&
           produced == declared;
}

// True when the open file holds a whole RefPack stream (see IsWholeStream).
bool FileIsWholeStream(platform::File& file) {
    const int64_t length = file.Length();
    if (length < 2 || length > static_cast<int64_t>(RefPackMaxStream)) return false;
    uint8_t sig[2];
    if (!file.Seek(0) || file.Read(sig, 2) != 2 || !RefPackHasSignature(sig, 2)) return false;
    platform::LargeBuffer bytes;
    size_t size = 0;
    return ReadAll(file, RefPackMaxStream, bytes, size) && IsWholeStream(bytes.data(), size);
}

// Compresses the file in place. Without evenIfSigned a file that already
// holds a whole RefPack stream is left as it is; one that only starts with
// the signature is compressed like any other.
void CompressInPlace(const std::string& name, bool evenIfSigned) {
    // A file that cannot even be read is reported once, not again by the
    // open for writing.
    if (!platform::FileExists(name)) return;
    const Probe probe = ProbeFile(name);
    if (probe == Probe::Unreadable) return;
    platform::LargeBuffer plain;
    size_t length = 0;
    {
        platform::File file = OpenForConversion(name);
        if (!file.IsOpen()) return;
        // Checked under the lock: the file may have changed since the probe.
        if (!evenIfSigned && FileIsWholeStream(file)) return;
        if (file.Length() >= static_cast<int64_t>(RefPackInputLimit)) {
            LogMessage(lvWarning, "Cannot compress file " + name + ": 16,777,216 bytes or more do not fit the compressed format");
            return;
        }
        if (!ReadAll(file, RefPackInputLimit, plain, length)) {
            LogMessage(lvWarning, "Cannot open file " + name);
            return;
        }
    }
    platform::LargeBuffer packed(RefPackBound(length));
    if (!packed.data()) {
        LogMessage(lvWarning, "Cannot compress file " + name + ": not enough memory");
        return;
    }
    const size_t size = RefPackEncode(plain.data(), length, packed.data());
    ReplaceFileContent(name, packed.data(), size);
}

}  // namespace

void CompressFile(const std::string& name) { CompressInPlace(name, false); }

void CompressDecodedFile(const std::string& name) { CompressInPlace(name, true); }

bool DecompressStream(platform::Stream& input, platform::Stream& output, int64_t limit) {
    const int64_t start = input.Position();
    if (!IsCompressedStream(input)) return false;
    int64_t available = std::max<int64_t>(input.Size() - start, 0);
    if (limit >= 0) available = std::min(available, limit);
    available = std::min<int64_t>(available, static_cast<int64_t>(RefPackMaxStream));
    std::vector<uint8_t> packed(static_cast<size_t>(available));
    packed.resize(input.Read(packed.data(), packed.size()));
    input.Seek(start);
    const RefPackDecoded plain = DecodeReported(packed);
    output.Write(plain.bytes.data(), plain.bytes.size());
    output.Seek(0);
    return plain.Complete();
}
