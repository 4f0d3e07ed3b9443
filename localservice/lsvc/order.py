"""One running number for the whole service: records of different servers that carry it (the chat server's
received packets, the Open Graph pages' answers) can be put in the order in which they happened."""

import itertools

next_seq = itertools.count(1).__next__
