/*
 * Builds and drives the encoding branch of one sent video track. create parses a bin from a launch
 * description built from the codec, adds it to the pipeline, links it to webrtcbin's pad, installs
 * two buffer probes and applies default parameters. apply later tunes the valve, the encoder
 * bitrate, videorate and the size capsfilter from RtpParameters. limitRate runs on the streaming
 * thread and reads the interval that apply stores atomically, while countFrame feeds the counter
 * read by measuredFrameRate. The destructor removes the probes first and then, unless abandon
 * cleared the bin, stops, unlinks and removes the elements.
 */
#include "webrtc/internal/sender_branch.h"

#include "webrtc/internal/gst_runtime.h"

#include <QDateTime>

namespace corvane::rtc::detail {

namespace {

// Used when the encoding sets no maxBitrate; it is divided by the codec's bitrateDivisor before it
// reaches the encoder.
constexpr qint64 kDefaultBitrate = 4'000'000;

ElementPtr child(const ElementPtr& bin, const char* name) {
    return ElementPtr(gst_bin_get_by_name(GST_BIN(bin.get()), name));
}

// Rounds down to an even number and never goes below 2, because chroma-subsampled raw formats need
// even dimensions: 641.7 gives 640, and 1.2 gives 2.
int even(double value) { return std::max(2, int(value) & ~1); }

}  // namespace

std::unique_ptr<SenderBranch> SenderBranch::create(GstElement* pipeline, GstPad* webrtcPad, const VideoCodec& codec,
                                                   QSize sourceSize, double sourceFrameRate, QString* error) {
    // The named elements (src, valve, rate, size, enc) are looked up later by name. The leaky
    // queue holds at most two frames and drops the oldest when encoding falls behind. The last
    // capsfilter fixes the RTP caps to the codec's name, payload type and 90 kHz clock.
    const QString description =
        QStringLiteral("appsrc name=src is-live=true format=time do-timestamp=true ! valve name=valve "
                       "! queue max-size-buffers=2 leaky=downstream ! videoconvert ! videoscale "
                       "! videorate name=rate drop-only=true ! capsfilter name=size ! %1 name=enc %2 "
                       "! %3 name=pay ! capsfilter caps=\"application/x-rtp,media=video,encoding-name=%4,payload=%5,clock-rate=90000\"")
            .arg(QLatin1String(codec.encoder), QLatin1String(codec.encoderOptions), QLatin1String(codec.payloader),
                 QLatin1String(codec.name))
            .arg(codec.payloadType);
    QString parseError;
    ElementPtr bin = parseBin(description, &parseError);
    if (!bin) {
        *error = QStringLiteral("%1 encoder: %2").arg(QLatin1String(codec.name), parseError);
        return nullptr;
    }
    std::unique_ptr<SenderBranch> branch(new SenderBranch());
    branch->pipeline_ = ElementPtr::ref(pipeline);
    branch->appsrc_ = child(bin, "src");
    branch->webrtcPad_ = PadPtr::ref(webrtcPad);
    branch->codec_ = codec;
    branch->sourceSize_ = sourceSize;
    branch->sourceFrameRate_ = sourceFrameRate;
    branch->outputSize_ = sourceSize;
    gst_bin_add(GST_BIN(pipeline), bin.get());
    branch->bin_ = std::move(bin);
    const PadPtr src(gst_element_get_static_pad(branch->bin_.get(), "src"));
    // On a failed link the branch is dropped. Its destructor then runs with bin_ set and takes the
    // bin back out of the pipeline; no probes have been added yet, so none are removed.
    if (gst_pad_link(src.get(), webrtcPad) != GST_PAD_LINK_OK) {
        *error = QStringLiteral("cannot link the %1 sender to webrtcbin").arg(QLatin1String(codec.name));
        return nullptr;
    }
    // Frames over the limit are dropped before any work is spent on them;
    // videorate alone let bursts through when the capture ran late.
    branch->gatePad_ = PadPtr(gst_element_get_static_pad(branch->appsrc_.get(), "src"));
    branch->gateId_ = gst_pad_add_probe(branch->gatePad_.get(), GST_PAD_PROBE_TYPE_BUFFER, &SenderBranch::limitRate,
                                        branch.get(), nullptr);
    branch->probePad_ = PadPtr(gst_element_get_static_pad(child(branch->bin_, "enc").get(), "src"));
    branch->probeId_ = gst_pad_add_probe(branch->probePad_.get(), GST_PAD_PROBE_TYPE_BUFFER, &SenderBranch::countFrame,
                                         branch.get(), nullptr);
    branch->rate_ = FrameRateMeter(QDateTime::currentMSecsSinceEpoch());
    // value(0) of an empty parameter set gives a default-constructed encoding, so the elements are
    // configured before any data flows. If this fails, the destructor undoes the probes and the
    // bin.
    if (Status s = branch->apply({}); !s.ok()) {
        *error = s.error;
        return nullptr;
    }
    // The bin joins a pipeline that may already be running, so it is brought to the pipeline's
    // state only after the links, probes and settings are in place.
    gst_element_sync_state_with_parent(branch->bin_.get());
    return branch;
}

void SenderBranch::abandon() { bin_.reset(); }

SenderBranch::~SenderBranch() {
    // The elements may outlive this object (abandoned to a closing
    // pipeline); the probes must not.
    for (auto [pad, id] : {std::pair{probePad_.get(), probeId_}, std::pair{gatePad_.get(), gateId_}}) {
        if (pad != nullptr) {
            gst_pad_remove_probe(pad, id);
        }
    }
    if (!bin_) {
        return;
    }
    // Locking the state keeps a state change of the pipeline from starting the bin again while it
    // is being set to NULL and removed.
    gst_element_set_locked_state(bin_.get(), TRUE);
    gst_element_set_state(bin_.get(), GST_STATE_NULL);
    const PadPtr src(gst_element_get_static_pad(bin_.get(), "src"));
    gst_pad_unlink(src.get(), webrtcPad_.get());
    gst_bin_remove(GST_BIN(pipeline_.get()), bin_.get());
}

GstPadProbeReturn SenderBranch::countFrame(GstPad*, GstPadProbeInfo*, gpointer self) {
    // Runs on the encoder's streaming thread, while measuredFrameRate reads the counter on the
    // main thread; this is why frames_ is atomic.
    ++static_cast<SenderBranch*>(self)->frames_;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn SenderBranch::limitRate(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto* branch = static_cast<SenderBranch*>(self);
    const GstClockTime pts = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
    const GstClockTime interval = branch->minFrameInterval_.load();
    // Without a maxFramerate (interval 0), or for a buffer without a PTS, every frame passes.
    if (interval == 0 || !GST_CLOCK_TIME_IS_VALID(pts)) {
        return GST_PAD_PROBE_OK;
    }
    // 10% slack so that a capture at exactly the limit is not halved by jitter.
    if (GST_CLOCK_TIME_IS_VALID(branch->lastPassed_) && pts < branch->lastPassed_ + interval * 9 / 10) {
        return GST_PAD_PROBE_DROP;
    }
    branch->lastPassed_ = pts;
    return GST_PAD_PROBE_OK;
}

double SenderBranch::measuredFrameRate() {
    return rate_.read(frames_.load(), QDateTime::currentMSecsSinceEpoch());
}

// Every check comes before any property is set, so rejected parameters leave all elements and
// fields untouched.
Status SenderBranch::apply(const RtpParameters& parameters) {
    if (parameters.encodings.size() > 1) {
        return Status::failure(QStringLiteral("only one encoding is supported"));
    }
    const RtpEncodingParameters encoding = parameters.encodings.value(0);
    if (encoding.scaleResolutionDownBy < 1.0) {
        return Status::failure(QStringLiteral("scaleResolutionDownBy must be at least 1"));
    }
    if ((encoding.maxFramerate && *encoding.maxFramerate <= 0) || (encoding.maxBitrate && *encoding.maxBitrate <= 0)) {
        return Status::failure(QStringLiteral("maxFramerate and maxBitrate must be positive"));
    }
    // An inactive encoding closes the valve, which drops frames before the queue and the encoder
    // do any work on them.
    g_object_set(child(bin_, "valve").get(), "drop", gboolean(!encoding.active), nullptr);

    targetBitrate_ = encoding.maxBitrate.value_or(kDefaultBitrate);
    // For example, 4'000'000 with a divisor of 1000 gives the encoder 4000. The result is never
    // less than 1.
    const auto value = guint(std::max<qint64>(1, targetBitrate_ / codec_.bitrateDivisor));
    const ElementPtr encoder = child(bin_, "enc");
    GParamSpec* bitrateParam = g_object_class_find_property(G_OBJECT_GET_CLASS(encoder.get()), codec_.bitrateProperty);
    // Encoders declare the bitrate property as either int or uint. g_object_set reads its variadic
    // argument as the property's type, so the value is passed in the matching type. An encoder
    // without the property gets no bitrate at all.
    if (bitrateParam != nullptr && bitrateParam->value_type == G_TYPE_INT) {
        g_object_set(encoder.get(), codec_.bitrateProperty, gint(value), nullptr);
    } else if (bitrateParam != nullptr) {
        g_object_set(encoder.get(), codec_.bitrateProperty, value, nullptr);
    }

    const double fps = encoding.maxFramerate.value_or(sourceFrameRate_);
    // videorate's max-rate is the frame rate rounded to the nearest integer (29.97 gives 30).
    // Without a maxFramerate the source rate is used and the probe interval stays 0, so only
    // videorate limits the rate.
    g_object_set(child(bin_, "rate").get(), "max-rate", gint(std::max(1.0, fps + 0.5)), nullptr);
    minFrameInterval_ = encoding.maxFramerate ? GstClockTime(double(GST_SECOND) / fps) : 0;

    CapsPtr caps;
    // For example, 1280×720 scaled down by 3 gives 426×240. At a factor of 1 the capsfilter
    // accepts any caps and the output size equals the source size.
    if (encoding.scaleResolutionDownBy > 1.0) {
        outputSize_ = QSize(even(sourceSize_.width() / encoding.scaleResolutionDownBy),
                            even(sourceSize_.height() / encoding.scaleResolutionDownBy));
        caps = CapsPtr(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, outputSize_.width(), "height",
                                           G_TYPE_INT, outputSize_.height(), nullptr));
    } else {
        outputSize_ = sourceSize_;
        caps = CapsPtr(gst_caps_new_any());
    }
    g_object_set(child(bin_, "size").get(), "caps", caps.get(), nullptr);
    return {};
}

}  // namespace corvane::rtc::detail
