#include "common/failure.h"

namespace tavelin::common {

std::string failure_text(const std::exception_ptr& failure) {
    if (!failure) return "erreur inconnue";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "erreur inconnue";
    }
}

std::string current_failure() { return failure_text(std::current_exception()); }

}  // namespace tavelin::common
