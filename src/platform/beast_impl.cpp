// The single translation unit that compiles Beast and Asio's TLS support.
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
