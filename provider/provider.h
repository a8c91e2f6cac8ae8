// The provider web service client: the one header the rest of the program includes.
#pragma once

#include "provider/ProviderEndpoint.h"
#include "provider/answers.h"
#include "provider/base64.h"
#include "provider/errors.h"
#include "provider/http.h"
#include "provider/productSettings.h"
#include "provider/rate.h"
#include "provider/records.h"
#include "provider/UpgradeKit.h"
#include "provider/zavolyAuth.h"
