// Printer-port access: the only calls through which the link sees the port.
// The backend (virtual board or Linux ppdev) is chosen once, at the first
// access, from the environment variable KAV5_LINK; tests install their own.
#pragma once

#include <cstdint>

namespace platform {

uint8_t inportb(uint16_t address);
void outportb(uint16_t address, uint8_t value);

// A port backend: the two register calls and their context, and optionally
// the exclusive claim of the port that the multitasking guard takes.
struct PortBackend {
    uint8_t (*in)(void* ctx, uint16_t address);
    void (*out)(void* ctx, uint16_t address, uint8_t value);
    void* ctx;
    void (*claim)(void* ctx) = nullptr;
    void (*release)(void* ctx) = nullptr;
};

// Replaces the backend (tests, and programs that pick one themselves).
void set_port_backend(const PortBackend& backend);

// Exclusive use of the port, for the multitasking guard.
void port_claim();
void port_release();

// Forgets the backend, so that the next access chooses again (tests).
void reset_portio();

} // namespace platform
