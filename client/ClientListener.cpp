#include "client/ClientListener.h"

namespace kelvara {

std::atomic<ClientListener*> ActiveListener{nullptr};

ClientListener::~ClientListener() = default;

}  // namespace kelvara
