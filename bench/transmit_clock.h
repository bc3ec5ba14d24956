// Time spent inside SCardTransmit, by whoever calls it. transmit_clock.cpp
// defines SCardTransmit for the whole program it is linked into (the tool's
// code with it), handing each call on to the library's own: it tells the
// card's share of a transaction from the tool's own work around it.
#pragma once

// Microseconds spent in SCardTransmit since the last reset.
double TransmitMicroseconds();
void ResetTransmitClock();
