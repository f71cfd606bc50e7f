# Build-time settings. Defaults point at the local development doubles so a
# fresh checkout runs end to end; a release for the hosted services overrides
# them on the configure line.

set(PENDRO_BACKEND_URL "http://127.0.0.1:54321" CACHE STRING
    "Origin of the hosted backend (scheme://host[:port])")
set(PENDRO_BACKEND_PUBLIC_KEY "" CACHE STRING
    "The backend's public client key (empty: the local development backend's key)")
set(PENDRO_PUBLIC_SITE_URL "" CACHE STRING
    "Public site address used in invitation links (empty: the local development address)")
set(PENDRO_SALES_CONTACT_EMAIL "" CACHE STRING
    "Address of the single sign-on page's Contact sales (empty: the local development address)")
set(PENDRO_STT_URL "wss://127.0.0.1:54340" CACHE STRING
    "Secure WebSocket origin of the speech-to-text service (default: the local tools/fake-stt)")
set(PENDRO_UPDATE_ENDPOINT "${PENDRO_BACKEND_URL}/storage/v1/object/public/releases/latest.json" CACHE STRING
    "Release manifest URL checked by the updater")
set(PENDRO_UPDATE_PUBKEY "" CACHE STRING
    "Base64 of the minisign public-key file that signs releases (empty: updates not configured)")
set(PENDRO_VAULT_PREFIX "pendro-desktop-vault-prefix-v001:" CACHE STRING
    "33 ASCII characters ending in a colon, hashed before every vault password")
set(PENDRO_DEV_SERVER_URL "http://localhost:5173/" CACHE STRING
    "Front-end development server (development builds only)")
option(PENDRO_DEV_BUILD "Development build: development security policy and dev-server support" OFF)
option(PENDRO_TEST_HOOKS "Compile the end-to-end test driver and fault injection into the shell" OFF)

string(LENGTH "${PENDRO_VAULT_PREFIX}" _prefix_len)
if(NOT _prefix_len EQUAL 33 OR NOT PENDRO_VAULT_PREFIX MATCHES ":$" OR NOT PENDRO_VAULT_PREFIX MATCHES "^[ -~]+$")
  message(FATAL_ERROR "PENDRO_VAULT_PREFIX must be 33 printable ASCII characters ending in ':'")
endif()
if(NOT PENDRO_BACKEND_URL MATCHES "^https?://[^/]+$")
  message(FATAL_ERROR "PENDRO_BACKEND_URL must be an origin such as https://host")
endif()
if(NOT PENDRO_STT_URL MATCHES "^wss://[^/]+$")
  message(FATAL_ERROR "PENDRO_STT_URL must be a secure WebSocket origin such as wss://host")
endif()
