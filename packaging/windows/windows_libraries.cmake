# What the static Windows libraries need beyond their own archives.

# liblzma's header asks for DLL imports unless told the library is linked statically.
set_property(TARGET LibLZMA::LibLZMA APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
# A static libcrypto calls into the system's sockets and certificate store.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)
