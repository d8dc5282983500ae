# Where `cmake --install` puts each file of pktbx.
