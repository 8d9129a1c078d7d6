#pragma once
// Faults to inject into the live printer, counted in commands received
// (1 = the first command of the stream, status queries included), given as a
// comma-separated list:
//   noreply=N      no answer to command N
//   short=N[:LEN]  the answer to command N is cut to LEN bytes (default 4)
//   close=N        the back channel is closed when command N has arrived, before any answer
//   stopread=N     the printer stops reading after command N (it closes its input)
//   stall=N        the printer stops reading after command N but keeps its input
//                  open: the sender's writes block once the pipe is full
//   split=N[:AT]   the answer to command N comes in two writes, AT bytes (default 3)
//                  and the rest 100 ms later
//   double=N       the answer to command N is written twice
//   late=N:MS      the answer to command N comes MS milliseconds late
//   reset=N        the connection is dropped when command N has arrived (a
//                  network printer resets it; on a pipe the input is closed)

#include <cstddef>
#include <string>

namespace cardsim {

class FaultPlan {
public:
    bool parse(const std::string& spec, std::string& error);

    std::size_t noReplyAt = 0;
    std::size_t shortReplyAt = 0;
    std::size_t shortReplyLength = 4;
    std::size_t closeAt = 0;
    std::size_t stopReadAt = 0;
    std::size_t stallAt = 0;
    std::size_t splitAt = 0;
    std::size_t splitLength = 3;
    std::size_t doubleAt = 0;
    std::size_t lateAt = 0;
    std::size_t lateMs = 0;
    std::size_t resetAt = 0;
};

}  // namespace cardsim
