"""A source list that its own element conversion empties (the first DateTime's
tzinfo clears the list): extend stops at the list's current end, slice
assignment refuses the size that is left, insert passes its index as given to
the list its element emptied, and nothing is read past the end."""
import datetime
import unittest

import tarvex.email as email
import tarvex.email._glimmex._generic as _generic
from oracle import Oracle, handle_of

DATETIME_LIST = b"System.Collections.Generic.List`1[9F8DCB2C]"
PLAIN = datetime.datetime(2024, 1, 1)
FIRST = datetime.datetime(2024, 1, 2, tzinfo=datetime.timezone.utc)


class Emptying(datetime.tzinfo):
    """Clears `source` whenever a converter asks for the offset."""

    def __init__(self):
        datetime.tzinfo.__init__(self)
        self.source = None

    def utcoffset(self, dt):
        if self.source is not None:
            del self.source[:]
        return datetime.timedelta(0)

    def dst(self, dt):
        return None


class ShrinkingSourceTest(Oracle):
    def dates(self, count):
        carrier = email.MailMessage()
        self.assertEqual(self.ref.lib.tarvex_ref_set_object_type(handle_of(carrier), DATETIME_LIST), 1)
        x = _generic._IListWrapper_9F8DCB2C._cast_to(carrier).value
        x.extend([PLAIN] * count)
        return x

    def source(self):
        zone = Emptying()
        zone.source = [datetime.datetime(2024, 1, 2, tzinfo=zone), PLAIN, PLAIN]
        return zone.source

    def test_extend_stops_at_the_current_end(self):
        x = self.dates(0)
        x.extend(self.source())
        self.assertEqual(list(x), [FIRST])

    def test_slice_assignment_refuses_what_is_left(self):
        cases = [(5, slice(None, None, 2), [FIRST] + [PLAIN] * 4), (3, slice(0, 3), [FIRST, PLAIN, PLAIN])]
        for length, key, state in cases:
            with self.subTest(key=key):
                x = self.dates(length)
                with self.assertRaises(ValueError) as cm:
                    x[key] = self.source()
                self.assertEqual(str(cm.exception), "attempt to assign sequence of size 0 to extended slice of size 3")
                self.assertEqual(list(x), state)  # the first element was stored before the list emptied

    def test_insert_into_the_list_its_element_empties(self):
        # the element is converted first and empties the list; "Insert" then gets
        # the index as the caller gave it (no adjusting to a length read before),
        # and the managed side places the element in the list that is left
        for index in (0, 2, 3, -1, 10, -10):
            with self.subTest(index=index):
                x = self.dates(3)
                zone = Emptying()
                zone.source = x
                self.ref.reset()
                self.assertIsNone(x.insert(index, datetime.datetime(2024, 1, 2, tzinfo=zone)))
                # the emptying (del x[:]) runs inside the conversion, before "Insert"
                self.assertEqual(self.ref.entries(), ["SqLength", "MpRemoveItems", "Insert"])
                self.assertEqual(self.ref.calls("Insert")[0].split(" ")[2], str(index))
                self.assertEqual(list(x), [FIRST])


if __name__ == "__main__":
    unittest.main()
