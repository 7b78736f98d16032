/*
 * Wraps JSON values in shared immutable pointers and hands out one empty array and one empty
 * object, each built on first use.
 */
#include "shared/models/shared_json.h"

#include "shared/utils/json.h"

namespace shared_json {

SharedJson share(Json value) { return std::make_shared<const Json>(std::move(value)); }

const SharedJson &emptyArray()
{
    static const SharedJson value = share(Json::array());
    return value;
}

const SharedJson &emptyObject()
{
    static const SharedJson value = share(Json::object());
    return value;
}

} // namespace shared_json
