#include "flac_writer.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "hot_loop.h"
#include "md5.h"
#include "pcm.h"

namespace emulator {

namespace {

constexpr std::size_t kFlush = std::size_t{1} << 18;  // coded bytes gathered before a write
constexpr int kMaxOrder = 4;
constexpr int kMaxPartitionOrder = 4;
constexpr int kMaxRiceParameter = 30;  // 5-bit parameters; 31 is the escape code

// The frame header's CRC-8 (polynomial x^8 + x^2 + x + 1) and the frame's CRC-16 (x^16 + x^15 +
// x^2 + 1), most significant bit first. CRC-16 runs over every coded byte, so it takes sixteen
// bytes a step from sixteen tables (each the one before advanced by a zero byte): the sixteen
// lookups do not wait for one another, only the two that meet the CRC so far do.
struct CrcTables {
    std::array<std::uint8_t, 256> crc8{};
    std::array<std::array<std::uint16_t, 256>, 16> crc16{};
    CrcTables() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c8 = i, c16 = i << 8;
            for (int b = 0; b < 8; ++b) {
                c8 = (c8 & 0x80) ? (c8 << 1) ^ 0x07 : c8 << 1;
                c16 = (c16 & 0x8000) ? (c16 << 1) ^ 0x8005 : c16 << 1;
            }
            crc8[i] = static_cast<std::uint8_t>(c8);
            crc16[0][i] = static_cast<std::uint16_t>(c16);
        }
        for (std::size_t t = 1; t < 16; ++t)
            for (unsigned i = 0; i < 256; ++i) {
                const unsigned prev = crc16[t - 1][i];
                crc16[t][i] = static_cast<std::uint16_t>((prev << 8) ^ crc16[0][prev >> 8]);
            }
    }
};
const CrcTables kCrc;

std::uint8_t Crc8(const std::uint8_t* p, std::size_t n) {
    unsigned c = 0;
    for (std::size_t i = 0; i < n; ++i)
        c = kCrc.crc8[c ^ p[i]];
    return static_cast<std::uint8_t>(c);
}

// The CRC-16 from `c` on over n more bytes, by the tables.
std::uint16_t Crc16Tables(unsigned c, const std::uint8_t* p, std::size_t n) {
    const auto& t = kCrc.crc16;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        unsigned x = t[15][p[i] ^ (c >> 8)] ^ t[14][p[i + 1] ^ (c & 0xFF)];
        for (std::size_t k = 2; k < 16; ++k)
            x ^= t[15 - k][p[i + k]];
        c = x;
    }
    for (; i < n; ++i)
        c = ((c << 8) ^ t[0][(c >> 8) ^ p[i]]) & 0xFFFF;
    return static_cast<std::uint16_t>(c);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// x^n mod the CRC-16's polynomial.
std::uint64_t PowerMod(int n) {
    std::uint32_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
    }
    return r;
}

// The CRC by carry-less multiplication (PCLMULQDQ), 16 bytes a step: the bytes so far, as a
// polynomial X of 128 bits (the first byte's top bit the highest), become X x^128 + D with the
// next 16 bytes D, and X x^128 = XH x^192 + XL x^128 is kept below 128 bits as XH (x^192 mod P)
// + XL (x^128 mod P), P the polynomial: the same remainder mod P. The last X's remainder is then
// taken by the tables, as are the bytes after the last whole 16.
__attribute__((target("pclmul,ssse3"))) std::uint16_t Crc16Folded(const std::uint8_t* p, std::size_t n) {
    const std::size_t blocks = n / 16;
    if (blocks == 0) return Crc16Tables(0, p, n);
    static const __m128i k =
        _mm_set_epi64x(static_cast<long long>(PowerMod(192)), static_cast<long long>(PowerMod(128)));
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const auto* in = reinterpret_cast<const __m128i*>(p);
    __m128i x = _mm_shuffle_epi8(_mm_loadu_si128(in), reverse);
    for (std::size_t b = 1; b < blocks; ++b) {
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(in + b), reverse);
        x = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)),
                          d);
    }
    std::uint8_t folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(x, reverse));
    return Crc16Tables(Crc16Tables(0, folded, 16), p + 16 * blocks, n - 16 * blocks);
}

std::uint16_t Crc16(const std::uint8_t* p, std::size_t n) {
    static const bool folds = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return folds ? Crc16Folded(p, n) : Crc16Tables(0, p, n);
}
#else
std::uint16_t Crc16(const std::uint8_t* p, std::size_t n) {
    return Crc16Tables(0, p, n);
}
#endif

// Bits, most significant first, into bytes that the caller has made room for.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}
    // The low n bits of v (n <= 32). The word below the top 32 bits is stored every time and
    // kept only once 32 bits are full: no branch to mispredict at every second sample.
    void Put(std::uint32_t v, int n) {
        acc_ = (acc_ << n) | v;
        bits_ += n;
        const int full = bits_ >= 32 ? 32 : 0;
        bits_ -= full;
        const auto w = static_cast<std::uint32_t>(acc_ >> bits_);
        if constexpr (std::endian::native == std::endian::little) {
            const std::uint32_t big = __builtin_bswap32(w);
            std::memcpy(out_, &big, 4);
        } else {
            std::memcpy(out_, &w, 4);
        }
        out_ += full / 8;
    }
    void PutSigned(std::int32_t v, int n) {
        Put(static_cast<std::uint32_t>(v) & (n == 32 ? ~0u : (1u << n) - 1u), n);
    }
    // Rice code of u with parameter k: u >> k zeros, a one, the low k bits.
    void PutRice(std::uint32_t u, int k) {
        std::uint32_t q = u >> k;
        const std::uint32_t tail = (1u << k) | (u & ((1u << k) - 1u));
        if (q + 1 + static_cast<std::uint32_t>(k) <= 32) {
            Put(tail, static_cast<int>(q) + 1 + k);
            return;
        }
        for (; q >= 32; q -= 32)
            Put(0, 32);
        Put(0, static_cast<int>(q));
        Put(tail, k + 1);
    }
    // Zeros up to the next byte; the end of what was written.
    std::uint8_t* Align() {
        if (bits_ % 8 != 0) Put(0, 8 - bits_ % 8);
        while (bits_ > 0) {
            bits_ -= 8;
            *out_++ = static_cast<std::uint8_t>(acc_ >> bits_);
        }
        return out_;
    }

private:
    std::uint8_t* out_;
    std::uint64_t acc_ = 0;
    int bits_ = 0;
};

std::uint32_t Fold(std::int32_t e) {
    return (static_cast<std::uint32_t>(e) << 1) ^ static_cast<std::uint32_t>(e >> 31);
}

// The folded residual of the fixed predictor of kOrder, out[i] for i = kOrder .. n - 1: one
// loop per order, which compilers turn into vector operations. Residuals of samples within 24
// bits through an order-4 predictor need at most 28 bits, so 32-bit arithmetic holds them.
template <int kOrder>
void Residual(const std::int32_t* x, std::size_t n, std::uint32_t* out) {
    for (std::size_t i = kOrder; i < n; ++i) {
        std::int32_t e;
        if constexpr (kOrder == 0)
            e = x[i];
        else if constexpr (kOrder == 1)
            e = x[i] - x[i - 1];
        else if constexpr (kOrder == 2)
            e = x[i] - 2 * x[i - 1] + x[i - 2];
        else if constexpr (kOrder == 3)
            e = x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3];
        else
            e = x[i] - 4 * x[i - 1] + 6 * x[i - 2] - 4 * x[i - 3] + x[i - 4];
        out[i] = Fold(e);
    }
}

// Bits a partition of n folded residuals summing to sum takes with parameter k, and the best k.
std::uint64_t RiceBits(std::uint64_t sum, std::size_t n, int k) {
    return static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(k + 1) + (sum >> k);
}
int BestRice(std::uint64_t sum, std::size_t n) {
    int k = 0;
    while (k < kMaxRiceParameter && (static_cast<std::uint64_t>(n) << (k + 1)) < sum)
        ++k;
    // The estimate's neighbours are sometimes a bit shorter.
    int best = k;
    for (int c = std::max(0, k - 1); c <= std::min(kMaxRiceParameter, k + 1); ++c)
        if (RiceBits(sum, n, c) < RiceBits(sum, n, best)) best = c;
    return best;
}

}  // namespace

// The MD5 signature of the samples, on a thread of its own: the encoder hands it each piece of
// samples as bytes and goes on. At most a few pieces wait (about 1 MB); where no thread can be
// started (a build without threads), the signature is worked out in place.
class SampleSignature {
public:
    explicit SampleSignature(int bits) : bytes_(bits / 8) {
        // The web page's module has no threads and cannot catch the failure to start one: it
        // works the signature out in place.
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
        try {
            thread_ = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
        }
#endif
    }
    ~SampleSignature() {
        Stop();
    }

    void Add(const std::int32_t* samples, std::size_t n) {
        std::vector<unsigned char> piece;
        {
            std::unique_lock lock(mutex_);
            if (thread_.joinable()) changed_.wait(lock, [&] { return waiting_.size() < kMostWaiting; });
            if (!spare_.empty()) {
                piece = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        // A WAV file's bytes, four samples into three words at a time (PackLittleEndian),
        // with room for its last word.
        piece.resize(n * bytes_ + 4);
        piece.resize(PackLittleEndian(samples, n, static_cast<int>(8 * bytes_), piece.data()));
        if (!thread_.joinable()) {
            md5_.Update(piece.data(), piece.size());
            return;
        }
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(std::move(piece));
        }
        changed_.notify_all();
    }

    std::array<std::uint8_t, 16> Finish() {
        Stop();
        return md5_.Finish();
    }

private:
    static constexpr std::size_t kMostWaiting = 4;

    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !waiting_.empty() || stopping_; });
            if (waiting_.empty()) return;
            std::vector<unsigned char> piece = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            md5_.Update(piece.data(), piece.size());
            lock.lock();
            spare_.push_back(std::move(piece));
            changed_.notify_all();
        }
    }
    void Stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    const std::size_t bytes_;
    Md5 md5_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<unsigned char>> waiting_;  // pieces not yet taken in, in order
    std::vector<std::vector<unsigned char>> spare_;   // their buffers, for reuse
    bool stopping_ = false;
};

FlacWriter::~FlacWriter() = default;

FlacWriter::FlacWriter(std::FILE* file, int rate_hz, int bits, const std::optional<LoopPoints>& loop)
    : file_(file), rate_hz_(rate_hz), bits_(bits), signature_(std::make_unique<SampleSignature>(bits)) {
    pending_.reserve(kBlock);
    folded_.resize(kBlock);
    out_.reserve(kFlush + 2 * kBlock * 4);
    // STREAMINFO, the last block unless the loop's comments follow it.
    const std::uint8_t head[8] = {'f', 'L', 'a', 'C', static_cast<std::uint8_t>(loop ? 0x00 : 0x80),
                                  0,   0,   34};
    out_.insert(out_.end(), head, head + 8);
    std::uint8_t info[34];
    StreamInfo(info);
    out_.insert(out_.end(), info, info + 34);
    if (loop) LoopComments(*loop);
}

// VORBIS_COMMENT (block type 4, the last block): the vendor, then "NAME=value" comments, each
// preceded by its length; the lengths little-endian, unlike the rest of FLAC.
void FlacWriter::LoopComments(const LoopPoints& loop) {
    std::vector<std::string> texts = {
        "zirpa", "LOOPSTART=" + std::to_string(loop.first),
        "LOOPLENGTH=" + std::to_string(std::uint64_t{loop.last} - loop.first + 1)};
    std::vector<std::uint8_t> body;
    const auto le32 = [&](std::size_t v) {
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        le32(texts[i].size());
        body.insert(body.end(), texts[i].begin(), texts[i].end());
        if (i == 0) le32(texts.size() - 1);  // the comments after the vendor
    }
    const std::size_t n = body.size();
    const std::uint8_t head[4] = {0x84, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                                  static_cast<std::uint8_t>(n)};
    out_.insert(out_.end(), head, head + 4);
    out_.insert(out_.end(), body.begin(), body.end());
}

void FlacWriter::StreamInfo(std::uint8_t (&out)[34]) const {
    std::fill(std::begin(out), std::end(out), std::uint8_t{0});
    out[0] = kBlock >> 8;
    out[1] = kBlock & 0xFF;
    out[2] = out[0];
    out[3] = out[1];
    for (int i = 0; i < 3; ++i) {
        out[4 + i] = static_cast<std::uint8_t>(min_frame_ >> (16 - 8 * i));
        out[7 + i] = static_cast<std::uint8_t>(max_frame_ >> (16 - 8 * i));
    }
    // 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of samples (0: not known).
    const std::uint64_t packed = static_cast<std::uint64_t>(rate_hz_) << 44 |
                                 static_cast<std::uint64_t>(bits_ - 1) << 36 | (samples_ & 0xFFFFFFFFFull);
    for (int i = 0; i < 8; ++i)
        out[10 + i] = static_cast<std::uint8_t>(packed >> (56 - 8 * i));
    std::copy(std::begin(md5_), std::end(md5_), out + 18);
}

bool FlacWriter::Write(const std::int32_t* samples, std::size_t count) {
    if (count > 0) signature_->Add(samples, count);
    while (count > 0) {
        if (pending_.empty() && count >= kBlock) {
            EncodeBlock(samples, kBlock);
            samples += kBlock;
            count -= kBlock;
        } else {
            const std::size_t n = std::min(count, kBlock - pending_.size());
            pending_.insert(pending_.end(), samples, samples + n);
            samples += n;
            count -= n;
            if (pending_.size() == kBlock) {
                EncodeBlock(pending_.data(), kBlock);
                pending_.clear();
            }
        }
        if (out_.size() >= kFlush && !Drain()) return false;
    }
    return ok_;
}

bool FlacWriter::Finish() {
    if (!pending_.empty()) EncodeBlock(pending_.data(), pending_.size());
    pending_.clear();
    if (!Drain()) return false;
    const std::array<std::uint8_t, 16> md5 = signature_->Finish();
    std::copy(md5.begin(), md5.end(), std::begin(md5_));
    // STREAMINFO again, now that the count, the frame sizes and the signature are known. A
    // stream that cannot go back (a pipe) keeps the first one, whose zeros mean "not known".
    std::uint8_t info[34];
    StreamInfo(info);
    if (std::fflush(file_) != 0) ok_ = false;
    if (ok_ && std::fseek(file_, 8, SEEK_SET) == 0) {
        if (std::fwrite(info, 1, sizeof info, file_) != sizeof info) ok_ = false;
        if (std::fseek(file_, 0, SEEK_END) != 0 || std::fflush(file_) != 0) ok_ = false;
    }
    return ok_;
}

bool FlacWriter::Drain() {
    if (ok_ && !out_.empty() && std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size()) ok_ = false;
    out_.clear();
    return ok_;
}

ZIRPA_HOT_LOOP void FlacWriter::EncodeBlock(const std::int32_t* x, std::size_t n) {
    const std::size_t frame_start = out_.size();
    // Frame header: sync code, fixed block size; 4096 (code 12) or, for the last block, the
    // size in 16 bits after the frame number (code 7); rate, channels and sample size from
    // STREAMINFO (codes 0); the frame number in FLAC's UTF-8-like code; CRC-8. At most 16 bytes.
    out_.resize(frame_start + 16);
    BitWriter head(out_.data() + frame_start);
    head.Put(0xFFF8, 16);
    head.Put(n == kBlock ? 12u : 7u, 4);
    head.Put(0, 4);
    head.Put(0, 8);
    const std::uint32_t number = frames_++;
    if (number < 0x80) {
        head.Put(number, 8);
    } else {
        int extra = 1;
        while (extra < 5 && number >= (1u << (5 * extra + 6)))
            ++extra;
        const auto lead = static_cast<std::uint32_t>(0xFF00u >> (extra + 1)) & 0xFFu;
        head.Put(lead | (number >> (6 * extra)), 8);
        for (int i = extra - 1; i >= 0; --i)
            head.Put(0x80u | ((number >> (6 * i)) & 0x3Fu), 8);
    }
    if (n != kBlock) head.Put(static_cast<std::uint32_t>(n - 1), 16);
    std::uint8_t* end = head.Align();
    *end = Crc8(out_.data() + frame_start, static_cast<std::size_t>(end - out_.data()) - frame_start);
    std::size_t used = static_cast<std::size_t>(end - out_.data()) + 1;

    const bool constant = std::all_of(x, x + n, [&](std::int32_t v) { return v == x[0]; });
    if (constant) {
        out_.resize(used + 8);
        BitWriter sub(out_.data() + used);
        sub.Put(0, 8);  // subframe: constant
        sub.PutSigned(x[0], bits_);
        used = static_cast<std::size_t>(sub.Align() - out_.data());
    } else {
        // The predictor: the fixed order whose residual has the smallest magnitude. Each
        // order's residual straight from the samples, so that the loop has nothing to carry
        // from one sample to the next; sums of 16 magnitudes fit 32 bits (an order-4 residual
        // of 24-bit samples is below 2^27).
        std::uint64_t sum[kMaxOrder + 1] = {};
        if (n > kMaxOrder) {
            for (std::size_t c = kMaxOrder; c < n; c += 16) {
                const std::size_t end = std::min(n, c + 16);
                std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
                for (std::size_t i = c; i < end; ++i) {
                    const std::int32_t a0 = x[i], a1 = x[i - 1], a2 = x[i - 2], a3 = x[i - 3], a4 = x[i - 4];
                    const std::int32_t e1 = a0 - a1;
                    const std::int32_t e2 = a0 - 2 * a1 + a2;
                    const std::int32_t e3 = a0 - 3 * a1 + 3 * a2 - a3;
                    const std::int32_t e4 = a0 - 4 * a1 + 6 * a2 - 4 * a3 + a4;
                    s0 += static_cast<std::uint32_t>(a0 < 0 ? -a0 : a0);
                    s1 += static_cast<std::uint32_t>(e1 < 0 ? -e1 : e1);
                    s2 += static_cast<std::uint32_t>(e2 < 0 ? -e2 : e2);
                    s3 += static_cast<std::uint32_t>(e3 < 0 ? -e3 : e3);
                    s4 += static_cast<std::uint32_t>(e4 < 0 ? -e4 : e4);
                }
                sum[0] += s0;
                sum[1] += s1;
                sum[2] += s2;
                sum[3] += s3;
                sum[4] += s4;
            }
        }
        int order = 0;
        if (n > kMaxOrder)
            for (int o = 1; o <= kMaxOrder; ++o)
                if (sum[o] < sum[order]) order = o;
        const auto on = static_cast<std::size_t>(order);
        switch (order) {
            case 0:
                Residual<0>(x, n, folded_.data());
                break;
            case 1:
                Residual<1>(x, n, folded_.data());
                break;
            case 2:
                Residual<2>(x, n, folded_.data());
                break;
            case 3:
                Residual<3>(x, n, folded_.data());
                break;
            default:
                Residual<4>(x, n, folded_.data());
                break;
        }
        // Partitions: 2^p of n / 2^p residuals (the first less the warm-up), the order whose
        // Rice codes come out shortest.
        int max_p = 0;
        while (max_p < kMaxPartitionOrder && (n >> (max_p + 1)) << (max_p + 1) == n &&
               (n >> (max_p + 1)) > on)
            ++max_p;
        std::uint64_t part[1 << kMaxPartitionOrder] = {};
        const std::size_t finest = n >> max_p;
        for (int j = 0; j < (1 << max_p); ++j) {
            const std::size_t from = std::max(on, static_cast<std::size_t>(j) * finest);
            const std::size_t to = static_cast<std::size_t>(j + 1) * finest;
            std::uint64_t s = 0;
            for (std::size_t i = from; i < to; ++i)
                s += folded_[i];
            part[j] = s;
        }
        int best_p = 0;
        std::uint64_t best_bits = std::numeric_limits<std::uint64_t>::max();
        int best_k[1 << kMaxPartitionOrder] = {};
        for (int p = max_p; p >= 0; --p) {
            const int parts = 1 << p;
            std::uint64_t total = 0;
            int ks[1 << kMaxPartitionOrder];
            for (int j = 0; j < parts; ++j) {
                std::uint64_t s = 0;
                for (int f = j << (max_p - p); f < (j + 1) << (max_p - p); ++f)
                    s += part[f];
                const std::size_t count = (n >> p) - (j == 0 ? on : 0);
                ks[j] = BestRice(s, count);
                total += 5 + RiceBits(s, count, ks[j]);
            }
            if (total < best_bits) {
                best_bits = total;
                best_p = p;
                std::copy(ks, ks + parts, best_k);
            }
        }
        // Room: the subframe's header and warm-up, and the codes, which take at most best_bits
        // (the count of bits above uses the floor of each sum, never less than the sum of the
        // floors), plus what a 32-bit store may run ahead.
        out_.resize(used + 32 + static_cast<std::size_t>(best_bits / 8) + 8);
        BitWriter sub(out_.data() + used);
        sub.Put(0x10u | (static_cast<std::uint32_t>(order) << 1), 8);  // subframe: fixed
        for (std::size_t i = 0; i < on; ++i)
            sub.PutSigned(x[i], bits_);
        sub.Put(1, 2);  // Rice codes with 5-bit parameters
        sub.Put(static_cast<std::uint32_t>(best_p), 4);
        const std::size_t per = n >> best_p;
        for (int j = 0; j < (1 << best_p); ++j) {
            const int k = best_k[j];
            sub.Put(static_cast<std::uint32_t>(k), 5);
            const std::size_t from = std::max(on, static_cast<std::size_t>(j) * per);
            const std::size_t to = static_cast<std::size_t>(j + 1) * per;
            for (std::size_t i = from; i < to; ++i)
                sub.PutRice(folded_[i], k);
        }
        used = static_cast<std::size_t>(sub.Align() - out_.data());
    }
    out_.resize(used + 2);
    const std::uint16_t crc = Crc16(out_.data() + frame_start, used - frame_start);
    out_[used] = static_cast<std::uint8_t>(crc >> 8);
    out_[used + 1] = static_cast<std::uint8_t>(crc);
    const std::size_t size = out_.size() - frame_start;
    min_frame_ = min_frame_ == 0 ? size : std::min(min_frame_, size);
    max_frame_ = std::max(max_frame_, size);
    samples_ += n;
}

}  // namespace emulator
