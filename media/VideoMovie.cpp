#include "media/VideoMovie.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

[[noreturn]] void Failed(const char* What, int Error)
{
    char Text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(Error, Text, sizeof Text);
    throw std::runtime_error(std::string("the video encoder failed: ") + What + ": " + Text);
}

void Check(const char* What, int Result)
{
    if (Result < 0)
        Failed(What, Result);
}

// The file: in memory, or through a sink that can seek. The muxer writes, and seeks back to fill
// in what it knows only at the end (the MP4 index, the WebM cues). A sink's failure is kept and
// thrown once the library has returned, never through its C code.
struct TVideoFile {
    std::string Bytes;
    std::int64_t At = 0, Size = 0;
    TVideoSink Sink;
    std::exception_ptr Failure;

    bool Streamed() const { return Sink.Write && Sink.Seek; }
};

int WriteFile(void* Opaque, std::uint8_t* Data, int Size)
{
    auto* File = static_cast<TVideoFile*>(Opaque);
    try {
        if (File->Streamed()) {
            File->Sink.Write(reinterpret_cast<const char*>(Data), std::size_t(Size));
        } else {
            if (std::size_t(File->At) + std::size_t(Size) > File->Bytes.size())
                File->Bytes.resize(std::size_t(File->At) + std::size_t(Size));
            std::memcpy(File->Bytes.data() + File->At, Data, std::size_t(Size));
        }
    } catch (...) {
        File->Failure = std::current_exception();
        return AVERROR(EIO);
    }
    File->At += Size;
    File->Size = std::max(File->Size, File->At);
    return Size;
}

std::int64_t SeekFile(void* Opaque, std::int64_t Offset, int Whence)
{
    auto* File = static_cast<TVideoFile*>(Opaque);
    if (Whence & AVSEEK_SIZE)
        return File->Size;
    const std::int64_t Base = (Whence & 3) == SEEK_CUR ? File->At : (Whence & 3) == SEEK_END ? File->Size : 0;
    if (Base + Offset < 0)
        return AVERROR(EINVAL);
    if (File->Streamed()) {
        try {
            File->Sink.Seek(Base + Offset);
        } catch (...) {
            File->Failure = std::current_exception();
            return AVERROR(EIO);
        }
    }
    File->At = Base + Offset;
    return File->At;
}

} // namespace

struct TVideoMovie::TCodec {
    TVideoFile File;
    AVFormatContext* Format = nullptr;
    AVIOContext* Io = nullptr;
    AVCodecContext* Encoder = nullptr;
    AVStream* Stream = nullptr;
    AVFrame* Frame = nullptr;
    AVPacket* Packet = nullptr;
    std::int32_t ColCount = 0, RowCount = 0;
    int Scale = 4;
    std::string Comment;
    std::int64_t Next = 0;
    bool Finished = false;

    ~TCodec()
    {
        av_packet_free(&Packet);
        av_frame_free(&Frame);
        avcodec_free_context(&Encoder);
        if (Format)
            avformat_free_context(Format);
        if (Io) {
            av_freep(&Io->buffer);
            avio_context_free(&Io);
        }
    }

    // A failure of the library, or of the sink under it, which is the one to tell.
    void Check(const char* What, int Result)
    {
        if (File.Failure)
            std::rethrow_exception(std::exchange(File.Failure, nullptr));
        ::Check(What, Result);
    }

    // Hands every packet the encoder has ready to the muxer.
    void Drain()
    {
        while (true) {
            const int Result = avcodec_receive_packet(Encoder, Packet);
            if (Result == AVERROR(EAGAIN) || Result == AVERROR_EOF)
                return;
            Check("receiving a packet", Result);
            av_packet_rescale_ts(Packet, Encoder->time_base, Stream->time_base);
            Packet->stream_index = Stream->index;
            Check("writing a packet", av_interleaved_write_frame(Format, Packet));
        }
    }
};

TVideoMovie::TVideoMovie(TVideoKind Kind, std::int32_t ColCount, std::int32_t RowCount, const TMovieSettings& Settings,
                         TVideoSink Sink)
    : FCodec(std::make_unique<TCodec>())
{
    if (Settings.Scale < MinMovieScale || Settings.Scale > MaxMovieScale)
        throw std::invalid_argument("the movie's scale must be from 1 to 4 pixels per cell");
    if (Settings.Fps < MinMovieFps || Settings.Fps > MaxMovieFps)
        throw std::invalid_argument("the movie's frame rate must be from 1 to 50 frames per second");
    if (const std::string Refusal = VideoSizeRefusal(ColCount, RowCount, Settings.Scale); !Refusal.empty())
        throw std::invalid_argument(Refusal);
    // The libraries' own messages would go to standard error; their failures reach the caller as
    // exceptions instead.
    static std::once_flag Quiet;
    std::call_once(Quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    TCodec& C = *FCodec;
    C.ColCount = ColCount;
    C.RowCount = RowCount;
    C.Scale = Settings.Scale;
    C.Comment = Settings.Comment;
    C.File.Sink = std::move(Sink);
    const char* Muxer = Kind == TVideoKind::Mp4 ? "mp4" : "webm";
    const AVCodec* Codec = avcodec_find_encoder(Kind == TVideoKind::Mp4 ? AV_CODEC_ID_H264 : AV_CODEC_ID_VP9);
    if (!Codec)
        throw std::runtime_error(std::string("the video encoder failed: no ") + (Kind == TVideoKind::Mp4 ? "H.264" : "VP9") +
                                 " encoder in this system's libavcodec");
    Check("making the container", avformat_alloc_output_context2(&C.Format, nullptr, Muxer, nullptr));
    constexpr int IoBufferSize = 1 << 16;
    auto* Buffer = static_cast<unsigned char*>(av_malloc(IoBufferSize));
    if (!Buffer)
        throw std::bad_alloc();
    C.Io = avio_alloc_context(Buffer, IoBufferSize, 1, &C.File, nullptr, WriteFile, SeekFile);
    if (!C.Io) {
        av_free(Buffer);
        throw std::bad_alloc();
    }
    C.Format->pb = C.Io;
    C.Format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // No time or encoder text that changes from one build to the next goes into the file.
    if (Kind == TVideoKind::WebM)
        C.Format->flags |= AVFMT_FLAG_BITEXACT;
    C.Stream = avformat_new_stream(C.Format, nullptr);
    C.Encoder = avcodec_alloc_context3(Codec);
    if (!C.Stream || !C.Encoder)
        throw std::bad_alloc();
    // The codecs' colour planes are half the size of the picture: its sides must be even.
    C.Encoder->width = (ColCount * Settings.Scale + 1) & ~1;
    C.Encoder->height = (RowCount * Settings.Scale + 1) & ~1;
    C.Encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    // The greys as they are: full range, no colour.
    C.Encoder->color_range = AVCOL_RANGE_JPEG;
    C.Encoder->time_base = AVRational{1, Settings.Fps};
    C.Encoder->framerate = AVRational{Settings.Fps, 1};
    C.Encoder->gop_size = 10 * Settings.Fps;
    C.Encoder->thread_count = 1;
    if (C.Format->oformat->flags & AVFMT_GLOBALHEADER)
        C.Encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (Kind == TVideoKind::Mp4) {
        // No B-frames: the first frame is shown at time 0, with no edit list that a player may
        // read as cutting a frame.
        C.Encoder->max_b_frames = 0;
        av_opt_set(C.Encoder->priv_data, "preset", "veryfast", 0);
        av_opt_set(C.Encoder->priv_data, "crf", "18", 0);
        // Each frame is encoded as it comes: no look-ahead that holds frames back.
        av_opt_set(C.Encoder->priv_data, "rc-lookahead", "0", 0);
    } else {
        av_opt_set(C.Encoder->priv_data, "deadline", "realtime", 0);
        av_opt_set(C.Encoder->priv_data, "lag-in-frames", "0", 0);
        av_opt_set(C.Encoder->priv_data, "cpu-used", "8", 0);
        av_opt_set(C.Encoder->priv_data, "crf", "20", 0);
        C.Encoder->bit_rate = 0;
    }
    Check("opening the encoder", avcodec_open2(C.Encoder, Codec, nullptr));
    Check("describing the stream", avcodec_parameters_from_context(C.Stream->codecpar, C.Encoder));
    C.Stream->time_base = C.Encoder->time_base;
    if (!Settings.Comment.empty())
        av_dict_set(&C.Format->metadata, "comment", Settings.Comment.c_str(), 0);
    // An MP4 edit list would cut the last frame in some players (ffmpeg's own among them): the
    // frames start at 0 and need none.
    AVDictionary* Muxing = nullptr;
    if (Kind == TVideoKind::Mp4)
        av_dict_set(&Muxing, "use_editlist", "0", 0);
    const int Header = avformat_write_header(C.Format, &Muxing);
    av_dict_free(&Muxing);
    C.Check("writing the header", Header);
    C.Frame = av_frame_alloc();
    C.Packet = av_packet_alloc();
    if (!C.Frame || !C.Packet)
        throw std::bad_alloc();
    C.Frame->format = C.Encoder->pix_fmt;
    C.Frame->width = C.Encoder->width;
    C.Frame->height = C.Encoder->height;
    C.Frame->color_range = AVCOL_RANGE_JPEG;
    Check("making a frame", av_frame_get_buffer(C.Frame, 0));
}

TVideoMovie::~TVideoMovie() = default;

int TVideoMovie::Width() const { return FCodec->Encoder->width; }
int TVideoMovie::Height() const { return FCodec->Encoder->height; }

void TVideoMovie::AddFrame(const std::uint8_t* Greys)
{
    TCodec& C = *FCodec;
    if (C.Finished)
        throw std::logic_error("the movie is finished");
    Check("making a frame writable", av_frame_make_writable(C.Frame));
    const int Width = C.Frame->width, Height = C.Frame->height;
    const int PictureWidth = C.ColCount * C.Scale, PictureHeight = C.RowCount * C.Scale;
    for (int y = 0; y < Height; ++y) {
        // The extra row of an odd picture repeats its last.
        const std::uint8_t* Cells = Greys + std::size_t(std::min(y, PictureHeight - 1) / C.Scale) * std::size_t(C.ColCount);
        std::uint8_t* Out = C.Frame->data[0] + std::size_t(y) * std::size_t(C.Frame->linesize[0]);
        for (int x = 0; x < Width; ++x)
            Out[x] = Cells[std::min(x, PictureWidth - 1) / C.Scale];
    }
    for (const int Plane : {1, 2})
        for (int y = 0; y < Height / 2; ++y)
            std::memset(C.Frame->data[Plane] + std::size_t(y) * std::size_t(C.Frame->linesize[Plane]), 128,
                        std::size_t(Width / 2));
    C.Frame->pts = C.Next++;
    C.Check("encoding a frame", avcodec_send_frame(C.Encoder, C.Frame));
    C.Drain();
}

std::string TVideoMovie::Finish(const std::string& Closing)
{
    TCodec& C = *FCodec;
    if (C.Finished)
        throw std::logic_error("the movie is finished");
    if (C.Next == 0)
        throw std::logic_error("a movie needs a frame");
    C.Finished = true;
    C.Check("ending the stream", avcodec_send_frame(C.Encoder, nullptr));
    C.Drain();
    if (!Closing.empty())
        av_dict_set(&C.Format->metadata, "comment", (C.Comment + Closing).c_str(), 0);
    C.Check("writing the trailer", av_write_trailer(C.Format));
    avio_flush(C.Io);
    C.Check("writing the file", 0);
    return std::move(C.File.Bytes);
}

std::string VideoComment(const std::string& Name)
{
    // The libraries' own messages would go to standard error; a file they cannot read is said once,
    // by the caller.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* Format = nullptr;
    if (const int Error = avformat_open_input(&Format, Name.c_str(), nullptr, nullptr); Error < 0) {
        char Text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(Error, Text, sizeof Text);
        throw std::runtime_error(Text);
    }
    const AVDictionaryEntry* Entry = av_dict_get(Format->metadata, "comment", nullptr, 0);
    std::string Comment = Entry ? Entry->value : "";
    avformat_close_input(&Format);
    return Comment;
}
