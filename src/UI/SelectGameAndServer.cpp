#include "SelectGameAndServer.h"

SelectGameAndServer::SelectGameAndServer() = default;
SelectGameAndServer::~SelectGameAndServer() = default;
