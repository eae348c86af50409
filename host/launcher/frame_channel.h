// The pxhost command's end of the channels to pxhost.exe (served_channel.h,
// which both sides share): frames through shared memory in a folder of the
// run's own under /dev/shm, messages through two FIFOs, answered on a thread
// of the channel's own.
//
// An input channel gives pxhost.exe the frames of one movie on demand from
// a frame provider: the calls of frame_server.h (AttachFrameStore,
// AcquireFrame, ReleaseFrame) through a table, so that the frame server or
// any other source of frames (the tests' synthetic frames) can serve. The
// provider decodes into the channel's shared slots; a slot handed out
// stays the provider's (acquired) until pxhost.exe says it has copied it,
// or asks for its next frame. Native (Linux) only.
#pragma once

#include <stdint.h>

#include <string>

#include "frame_server.h"
#include "served_channel.h"

// A folder of the run's own for its channels, /dev/shm/pxhost-XXXXXX.
bool MakeChannelFolder(std::string* folder, std::string* problem);
// Removes the channels' files and the folder.
void RemoveChannelFolder(const std::string& folder);

// The provider's calls; `state` is the provider's own. The frame server
// binds as three casts of its state: attach = AttachFrameStore, acquire =
// AcquireFrame, release = ReleaseFrame, each on static_cast<FrameServer*>.
struct FrameProvider {
    bool (*attach)(void* state, const FrameStore& store, std::string* problem);
    // The slot now holding frame n, or -1 with one line naming the frame.
    int (*acquire)(void* state, int32_t n, std::string* problem);
    void (*release)(void* state, int slot);
};

struct ChannelMovie {
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameCount = 0;
    uint32_t rateNum = 0;  // frames per second = rateNum / rateDen
    uint32_t rateDen = 1;
};

struct InputChannel;

// Makes BASE.frames (its header says the movie; `wantedSlots` slots of
// 24-bit DIB rows, fewer for large frames), BASE.asks and BASE.answers,
// gives the slots to the provider and starts answering pxhost.exe, which
// is to be started with --served-input and BASE's Wine path. False with
// one line (nothing is left made).
bool OpenInputChannel(const std::string& base, const ChannelMovie& movie, int wantedSlots,
                      const FrameProvider* provider, void* providerState, InputChannel** channel,
                      std::string* problem);

// The layout the channel's memory has.
const ServedLayout& InputChannelLayout(const InputChannel* channel);

// What the channel did, for the command's summary. `problem`: pxhost.exe
// broke the channel's rules (the frames' own failures pxhost.exe reports).
struct InputChannelOutcome {
    int32_t framesGiven = 0;
    // When the first frame was handed over, on CLOCK_MONOTONIC in ms (0: none).
    int64_t firstFrameMs = 0;
    int32_t framesRefused = 0;  // asked and not given: the provider's failures, frames beyond the movie
    std::string problem;
};

// Stops answering and waits for the answering thread: the provider is
// called no more (its slots' memory stays mapped until CloseInputChannel,
// so that a provider still writing ahead into them can be stopped first).
// Safe to call again.
void StopInputChannel(InputChannel* channel);

// Stops answering (pxhost.exe, if it still waits, sees the channel close),
// waits for the thread, gives every slot back to the provider and removes
// the channel's files. Null is ignored.
void CloseInputChannel(InputChannel* channel, InputChannelOutcome* outcome);

// --- what the channels share ---------------------------------------------------

// On a channel's thread: a write to a reader that has gone is a failed
// write (EPIPE), not the end of the command (SIGPIPE).
void KeepWritesToAGoneReader();

// The command's end of a channel's FIFOs: it holds BASE.answers open for
// reading and writing (pxhost.exe's open then never waits, and pxhost.exe
// sees the end when the command closes it or goes away), and BASE.asks
// for reading without waiting (its end shows when pxhost.exe closes it).
struct ChannelEnd {
    std::string base;
    int asks = -1;
    int answers = -1;
    int wake = -1;             // an eventfd: Stop ends a wait for the next message
    std::string pending;       // bytes of a message still arriving
};

bool OpenChannelEnd(const std::string& base, ChannelEnd* end, std::string* problem);

enum ChannelRead {
    CHANNEL_MESSAGE,  // one message
    CHANNEL_CLOSED,   // pxhost.exe closed its end, or went away
    CHANNEL_STOPPED,  // StopChannelEnd
    CHANNEL_BROKEN,   // bytes that are no message of the channel (`problem`)
};
// The next message. After StopChannelEnd: at once, or with
// `drainBeforeStop` once what pxhost.exe sent is taken.
ChannelRead NextMessage(ChannelEnd* end, bool drainBeforeStop, ServedMessage* message, std::string* problem);
// False when the answer cannot be written (pxhost.exe is gone).
bool SendAnswer(ChannelEnd* end, const ServedMessage& message);
// From any thread: the next NextMessage ends with CHANNEL_STOPPED.
void StopChannelEnd(ChannelEnd* end);
// Closes the FIFOs (pxhost.exe then sees the end) and removes them.
void CloseChannelEnd(ChannelEnd* end);

// BASE.frames with its room reserved (a full /dev/shm is found here, not
// as a fault later) and its header written, mapped whole.
bool MakeChannelMemory(const std::string& base, const ServedLayout& layout, uint8_t** memory,
                       std::string* problem);
void UnmapChannelMemory(uint8_t* memory, const ServedLayout& layout);
