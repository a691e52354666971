#pragma once
// The device packets that the configuration program's windows send, typed: read a block, write a block,
// read or write an NVM item, ask the service to re-read the frame. Each is one RpcRequest to the
// selected frame; the caller holds its window lock around a sequence of them.
//
// The sender is a parameter so that a window's sequence can be run against a scripted sender in tests;
// windows use the process's RPC client (RpcRequest).
#include <cstdint>
#include <functional>

#include "Protocol/ByteCodec.h"
#include "Protocol/NvmItems.h"

namespace skyplate::frame {

// RpcRequest's signature: command, answer area, success flag, payload, payload length, expected answer
// length; returns the answer length or -1.
using RequestSender =
    std::function<int(uint32_t command, void* answer, bool& ok, const void* payload, int length, int expected)>;

// The process's RPC client (skyplate::frame::rpc::RpcRequest).
RequestSender RpcSender();

// Sends command with the payload and an expected answer length; true when the sender reports success.
bool SendRequest(const RequestSender& send, uint32_t command, const void* payload, int length, void* answer,
                 int expected);
// The same for a read, which also needs the whole answer: a shorter one would leave fields unread.
bool ReadAnswer(const RequestSender& send, uint32_t command, const void* payload, int length, void* answer,
                int expected);

// A block from the answer of packet (which carries no payload). False, with block unchanged, when no
// whole answer came.
template <class Block>
bool ReadBlock(const RequestSender& send, uint8_t packet, Block& block) {
    uint8_t answer[Block::kSize] = {};
    if (!ReadAnswer(send, packet, nullptr, 0, answer, static_cast<int>(Block::kSize))) return false;
    block = *protocol::DecodeBlock<Block>(answer, Block::kSize);
    return true;
}

// Writes block as the payload of packet and waits for the frame's one-byte answer.
template <class Block>
bool WriteBlock(const RequestSender& send, uint8_t packet, const Block& block) {
    const auto bytes = protocol::EncodeBlock(block);
    uint8_t answer = 0;
    return SendRequest(send, packet, bytes.data(), static_cast<int>(bytes.size()), &answer, 1);
}

// Reads NVM item `item`: the frame's answer replaces record (only the request's item number counts).
// False, with record unchanged, when no answer came; the tag is the caller's to judge.
bool ReadNvmItem(const RequestSender& send, uint32_t item, protocol::NvmItemRecord& record);
// Writes the record as it stands (item number, length, tag, data).
bool WriteNvmItem(const RequestSender& send, const protocol::NvmItemRecord& record);
// Command 6: the service sets the frame's configuration event and its session reads the frame again.
bool SendConfigurationEvent(const RequestSender& send);

}  // namespace skyplate::frame
