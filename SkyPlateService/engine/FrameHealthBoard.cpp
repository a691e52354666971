/*
 * Holds the process-wide list of frame figures, built on first use by a function-local static and
 * guarded by one mutex. Entries stay until ClearFrameHealthBoard, and each lookup walks the list
 * in the order frames were first seen.
 */
#include "SkyPlateService/engine/FrameHealthBoard.h"

#include <mutex>

namespace skyplate::service::engine {

namespace {

struct Board {
    std::mutex lock;
    std::vector<std::shared_ptr<FrameHealth>> frames;
};

Board& TheBoard() {
    static Board board;
    return board;
}

}  // namespace

std::shared_ptr<FrameHealth> FrameHealthOf(const std::string& identifier, unsigned serverKey) {
    Board& board = TheBoard();
    std::lock_guard<std::mutex> guard(board.lock);
    for (const auto& frame : board.frames)
        if (frame->Identifier() == identifier) return frame;
    board.frames.push_back(std::make_shared<FrameHealth>(identifier, serverKey));
    return board.frames.back();
}

std::shared_ptr<FrameHealth> FrameHealthByKey(unsigned serverKey) {
    Board& board = TheBoard();
    std::lock_guard<std::mutex> guard(board.lock);
    std::shared_ptr<FrameHealth> found;
    for (const auto& frame : board.frames) {
        // The board lock is held while each frame's own lock is taken, so the lock order is board
        // first, then frame.
        if (frame->ServerKey() != serverKey) continue;
        // Two frames with one key: the armed one (the one the RPC table serves) wins.
        if (!found || (frame->Armed() && !found->Armed())) found = frame;
    }
    return found;
}

std::vector<std::shared_ptr<FrameHealth>> AllFrameHealth() {
    Board& board = TheBoard();
    std::lock_guard<std::mutex> guard(board.lock);
    // Callers receive a copy of the list and can walk it after the lock is released.
    return board.frames;
}

void ClearFrameHealthBoard() {
    Board& board = TheBoard();
    std::lock_guard<std::mutex> guard(board.lock);
    board.frames.clear();
}

}  // namespace skyplate::service::engine
