// The new movie handed to the pxhost command through an output channel
// (served_channel.h), which encodes it: the format goes to the command
// when the plug-in creates the movie, and the writer puts each frame's
// rows (as the format stores them) into a free slot of the shared memory
// and says which; the command gives each slot back once it has taken the
// frame. A frame the command has taken stays taken, as on any stream.
#include "output_sink.h"

#include "byte_order.h"
#include "console.h"
#include "served_link.h"
#include "stream_copy.h"

namespace {

struct ServedSink {
    SinkTarget target;
    SinkFormat format;
    ServedLink* link = nullptr;
    ServedMemory memory;
    // The writer's alone: the slots the command has not given back.
    bool held[SERVED_MAX_SLOTS] = {};
};

std::string AnswerText(const ServedMessage& m) {
    return "kind " + std::to_string(m.kind) + " for frame " + std::to_string(m.frame) + " in slot " +
           std::to_string(m.slot);
}

// Takes the command's next answer: a slot it gives back, or the line of
// its failure. `*done` is set by DONE when the caller waits for it.
bool TakeAnswer(ServedSink* s, bool* done, std::string* problem) {
    ServedMessage answer;
    bool stopped = false;
    if (!ReceiveServed(s->link, false, &answer, &stopped, problem)) return false;
    if (answer.kind == SERVED_FREE && static_cast<uint32_t>(answer.slot) < s->memory.layout.slotCount &&
        s->held[answer.slot]) {
        s->held[answer.slot] = false;
        return true;
    }
    if (answer.kind == SERVED_DONE && done) {
        *done = true;
        return true;
    }
    if (answer.kind == SERVED_FAILED) {
        *problem = s->target.label + ": " + AnsiFromUtf8(ServedLine(answer.body));
        return false;
    }
    *problem = s->target.label + ": the pxhost command answered out of turn (" + AnswerText(answer) + ")";
    return false;
}

size_t ServedSlotBytes(const void* state) {
    return static_cast<size_t>(static_cast<const ServedSink*>(state)->format.layout.pixelBytes);
}

bool ServedTakes(const void*, int32_t, std::string*) { return true; }

void ServedFill(const void* state, const uint8_t* frame, uint8_t* slot) {
    const ServedSink* s = static_cast<const ServedSink*>(state);
    StreamCopy(slot, frame + 40 + s->format.layout.tableBytes, static_cast<size_t>(s->format.layout.pixelBytes));
}

bool ServedWrite(void* state, int32_t index, uint8_t* slot, std::string* problem) {
    ServedSink* s = static_cast<ServedSink*>(state);
    uint32_t free = 0;
    for (;;) {
        while (free < s->memory.layout.slotCount && s->held[free]) ++free;
        if (free < s->memory.layout.slotCount) break;
        if (!TakeAnswer(s, nullptr, problem)) return false;
        free = 0;
    }
    StreamCopy(ServedSlot(s->memory, free), slot, static_cast<size_t>(s->format.layout.pixelBytes));
    ServedMessage put;
    put.kind = SERVED_PUT;
    put.frame = index;
    put.slot = static_cast<int32_t>(free);
    if (!SendServed(s->link, put, problem)) return false;
    s->held[free] = true;
    return true;
}

bool ServedEnd(void* state, int32_t frames, std::string* problem) {
    ServedSink* s = static_cast<ServedSink*>(state);
    ServedMessage end;
    end.kind = SERVED_END;
    end.frame = frames;
    if (!SendServed(s->link, end, problem)) return false;
    // The movie is written when the command has taken every frame.
    bool done = false;
    while (!done)
        if (!TakeAnswer(s, &done, problem)) return false;
    return true;
}

bool ServedKeepWritten(void*, int32_t frames, int32_t* kept, std::string*) {
    *kept = frames;
    return true;
}

void ServedRelease(void* state) {
    ServedSink* s = static_cast<ServedSink*>(state);
    CloseServedLink(s->link);
    UnmapServedMemory(&s->memory);
    delete s;
}

const SinkCalls kServedSink = {ServedSlotBytes, ServedTakes, ServedFill, ServedWrite, ServedEnd, ServedKeepWritten,
                               ServedRelease};

// Says the format and waits for the command to lay the memory out for it.
bool StartChannel(ServedSink* s, std::string* problem) {
    const std::string& label = s->target.label;
    if (!OpenServedLink(s->target.path, label, &s->link, problem)) return false;
    ServedMessage format;
    format.kind = SERVED_FORMAT;
    format.frame = s->format.announced > 0 ? s->format.announced : 0;
    EncodeServedFormat(s->format.rate.num, s->format.rate.den, s->format.format.data(), s->format.format.size(),
                       &format.body);
    if (!SendServed(s->link, format, problem)) return false;
    ServedMessage answer;
    bool stopped = false;
    if (!ReceiveServed(s->link, false, &answer, &stopped, problem)) return false;
    if (answer.kind == SERVED_FAILED) {
        *problem = label + ": " + AnsiFromUtf8(ServedLine(answer.body));
        return false;
    }
    if (answer.kind != SERVED_READY) {
        *problem = label + ": the pxhost command answered the format with " + AnswerText(answer);
        return false;
    }
    if (!MapServedMemory(s->target.path, SERVED_OUTPUT, label, &s->memory, problem)) return false;
    const ServedLayout& l = s->memory.layout;
    if (l.width != s->format.width || l.height != s->format.height ||
        l.bitCount != ReadLe16(s->format.format.data() + 14) || l.frameBytes != s->format.layout.pixelBytes) {
        *problem = label + ": the pxhost command laid its memory out for frames of " + std::to_string(l.width) + "x" +
                   std::to_string(l.height) + " at " + std::to_string(l.bitCount) + " bits";
        return false;
    }
    return true;
}

}  // namespace

bool MakeServedSink(const SinkTarget& target, const SinkFormat& format, OutputSink* sink, std::string* problem) {
    ServedSink* s = new ServedSink();
    s->target = target;
    s->format = format;
    if (!StartChannel(s, problem)) {
        ServedRelease(s);
        return false;
    }
    sink->calls = &kServedSink;
    sink->state = s;
    return true;
}
