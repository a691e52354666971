#pragma once
// Where a test may bind fixed ports.
namespace skyplate::tests {

// True in a network namespace whose only interface is loopback: tests that bind fixed ports (TUIO 3333,
// XML stream 3000, RPC 28875) or look names up run only there, so that they collide with nothing and
// send nothing off the machine.
bool InPrivateNetworkNamespace();

}  // namespace skyplate::tests
