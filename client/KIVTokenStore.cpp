#include "client/KIVTokenStore.h"

QCoro::Task<std::optional<QString>> KIVMemoryTokenStore::read()
{
    co_return m_token;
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
