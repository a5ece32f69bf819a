#pragma once

// The embedded HTTP server library in one include: the server, its connections,
// the reply functions and the date parser.
#include "web/httpd/HttpDate.h"
#include "web/httpd/HttpdConnection.h"
#include "web/httpd/HttpdReply.h"
#include "web/httpd/HttpdRequest.h"
#include "web/httpd/HttpdServer.h"
#include "web/httpd/IoBuffer.h"
#include "web/httpd/NetConnection.h"
