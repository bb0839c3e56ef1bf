#include "client/KIVTokenStore.h"

QCoro::Task<std::optional<QString>> KIVMemoryTokenStore::read()
{
    // A copy: QCoro 0.8 moves from any lvalue given to co_return, which would empty the store.
    co_return std::optional<QString>(m_token);
}

QCoro::Task<> KIVMemoryTokenStore::write(QString token)
{
    m_token = std::move(token);
    co_return;
}

QCoro::Task<> KIVMemoryTokenStore::clear()
{
    m_token.reset();
    co_return;
}
