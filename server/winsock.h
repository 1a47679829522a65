// Start and stop of the socket layer, logged to "server.log" only.
//
// Every thread that uses sockets starts the layer once; every destroyed
// myTcpSocket stops it once. A failure of either ends the process
// (fatal_failure.h).
#pragma once

// "system started ...", an empty line, "initialize the winsock library ... "
// and, once started, "successful" on the same line.
void initialize_winsock();

// An empty line, then "system shut down ..." and, once stopped, "successful"
// on the same line.
void stop_winsock();
