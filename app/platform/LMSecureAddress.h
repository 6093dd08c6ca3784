#pragma once

class QUrl;

// Whether the program may send a secret to, or fetch data from, an address: https anywhere, or plain
// http to this machine only (a loopback address or "localhost"), which never leaves the machine.
bool isHttpsOrLoopbackAddress(const QUrl &url);
