// Frames that the pxhost command serves through an input channel
// (served_channel.h): frame n is asked for by message, arrives in a slot
// of the shared memory and is copied into the frame block, and the slot
// goes back to the command. Nothing of the movie is kept here; the movie's
// size, length and rate are the channel's header's.
#include <windows.h>

#include <string.h>

#include "byte_order.h"
#include "console.h"
#include "frame_source.h"
#include "served_link.h"

namespace {

struct ServedSource {
    std::string label;
    ServedLink* link = nullptr;
    ServedMemory memory;
};

void ServedCancel(void* state) {
    ServedSource* s = static_cast<ServedSource*>(state);
    if (s->link) CancelServedLink(s->link);
}

void ServedRelease(void* state) {
    ServedSource* s = static_cast<ServedSource*>(state);
    CloseServedLink(s->link);
    UnmapServedMemory(&s->memory);
    delete s;
}

std::string AnswerText(const ServedMessage& m) {
    return "kind " + std::to_string(m.kind) + " for frame " + std::to_string(m.frame) + " in slot " +
           std::to_string(m.slot);
}

bool ServedReadFrame(void* state, int64_t index, uint8_t* block, std::string* problem) {
    ServedSource* s = static_cast<ServedSource*>(state);
    ServedMessage ask;
    ask.kind = SERVED_ASK;
    ask.frame = static_cast<int32_t>(index);
    if (!SendServed(s->link, ask, problem)) return false;
    for (;;) {
        ServedMessage answer;
        bool stopped = false;
        if (!ReceiveServed(s->link, true, &answer, &stopped, problem)) return false;
        bool slotKnown = answer.slot >= 0 && static_cast<uint32_t>(answer.slot) < s->memory.layout.slotCount;
        if (answer.kind == SERVED_FRAME && slotKnown && answer.frame != index) {
            // The answer to a fetch that gave up (Ctrl-C): its slot goes back.
            ServedMessage copied;
            copied.kind = SERVED_COPIED;
            copied.slot = answer.slot;
            if (!SendServed(s->link, copied, problem)) return false;
            continue;
        }
        if (answer.kind == SERVED_FAILED && answer.frame != index) continue;
        if (answer.kind == SERVED_FAILED) {
            *problem = s->label + ": " + AnsiFromUtf8(ServedLine(answer.body));
            return false;
        }
        if (answer.kind != SERVED_FRAME || !slotKnown) {
            *problem = s->label + ": the pxhost command answered frame " + std::to_string(index) + " with " +
                       AnswerText(answer);
            return false;
        }
        memcpy(block + 40, ServedSlot(s->memory, static_cast<uint32_t>(answer.slot)),
               static_cast<size_t>(s->memory.layout.frameBytes));
        ServedMessage copied;
        copied.kind = SERVED_COPIED;
        copied.frame = answer.frame;
        copied.slot = answer.slot;
        return SendServed(s->link, copied, problem);
    }
}

const SourceCalls kServedSource = {ServedReadFrame, ServedCancel, ServedRelease};

}  // namespace

bool OpenServedSource(const std::string& base, SourceMovie* movie, FrameSource* opened, std::string* problem) {
    ServedSource* s = new ServedSource();
    s->label = base;
    if (!MapServedMemory(base, SERVED_INPUT, s->label, &s->memory, problem) ||
        !OpenServedLink(base, s->label, &s->link, problem)) {
        ServedRelease(s);
        return false;
    }
    const ServedLayout& l = s->memory.layout;
    movie->format.assign(40, 0);
    uint8_t* h = movie->format.data();
    WriteLe32(h, 40);
    WriteLe32(h + 4, static_cast<uint32_t>(l.width));
    WriteLe32(h + 8, static_cast<uint32_t>(l.height));
    WriteLe16(h + 12, 1);
    WriteLe16(h + 14, 24);
    WriteLe32(h + 20, static_cast<uint32_t>(l.frameBytes));
    movie->frameCount = l.frameCount;
    movie->frameBytes = l.frameBytes;
    movie->rate = {l.rateNum, l.rateDen};
    opened->calls = &kServedSource;
    opened->state = s;
    return true;
}
