#pragma once

#include "gobject_ptr.h"

#include <string>

#include <jsc/jsc.h>

namespace tavu::test {

// A bare JavaScriptCore context for the page's scripts, without a browser around them.
class JavaScriptContext {
  public:
    // The value of `expression` as JSON text ("undefined" when it has none); an exception
    // gives "error: <message>".
    std::string run(const std::string& expression) {
        const GObjectPtr<JSCValue> value(jsc_context_evaluate(
            context_.get(), expression.c_str(), static_cast<gssize>(expression.size())));
        if (JSCException* exception = jsc_context_get_exception(context_.get())) {
            const std::string message = jsc_exception_get_message(exception);
            jsc_context_clear_exception(context_.get());
            return "error: " + message;
        }
        const GCharPtr json(jsc_value_to_json(value.get(), 0));
        return json ? json.get() : "undefined";
    }

  private:
    GObjectPtr<JSCContext> context_{jsc_context_new()};
};

} // namespace tavu::test
