#pragma once
// The class of a POP3 reply, decided on its first four characters alone.
#include "toolkit/FixedText.h"

enum class ReplyClass { Positive, Negative, Other };

// Positive: "+OK " (an arrival of just "+OK" is filled up to that), or the bare
// status indicator "+OK" right before the line end, which servers send for
// replies without text. Negative: "-ERR". Anything else, lower case included, is other.
ReplyClass classifyReply(const toolkit::FixedText<4>& head);
