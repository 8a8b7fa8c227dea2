// The connection base.
#include "platform/dataset/connection.h"

#include <algorithm>

#include "platform/dataset/dataset.h"

namespace plat::dataset {

// Opens and closes a connection through virtual hooks and tells the registered datasets of the
// change. Requests go through SetConnected, which does nothing when the state already matches.
// During loading the request is only stored, and Loaded replays it.
TCustomConnection::TCustomConnection(TComponent* owner) : TComponent(owner) {}

TCustomConnection::~TCustomConnection() { NotifyRemoval(); }

void TCustomConnection::SetConnected(bool value) {
  if (IsLoading()) {
    streamed_connected_ = value;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    // Clients hear of a close before DoDisconnect runs; on opening they hear only after DoConnect
    // has returned without raising.
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (streamed_connected_) {
    streamed_connected_ = false;
    SetConnected(true);
  }
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // A copy, since an event may register or unregister clients and so invalidate iterators into
  // clients_.
  std::vector<Client> clients = clients_;
  for (const Client& c : clients)
    if (c.event) c.event(this, connecting);
}

TDataSet* TCustomConnection::DataSets(int index) const {
  if (index < 0 || index >= DataSetCount()) return nullptr;
  return clients_[static_cast<size_t>(index)].dataset;
}

void TCustomConnection::RegisterClient(TDataSet* client, TConnectChangeEvent event) {
  if (client == nullptr) return;
  // A second registration keeps the first event and drops the new one.
  for (const Client& c : clients_)
    if (c.dataset == client) return;
  clients_.push_back(Client{client, std::move(event)});
}

void TCustomConnection::UnRegisterClient(TDataSet* client) {
  auto it = std::find_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.dataset == client; });
  if (it != clients_.end()) clients_.erase(it);
}

}  // namespace plat::dataset
