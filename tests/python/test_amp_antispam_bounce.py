"""The AMP, anti-spam and bounce namespaces: module contents, the overload chains of
AmpMessage.save, the component and field constructors, SpamAnalyzer.train_filter routing,
the read-only BounceResult and the enumeration-valued properties; the call log is the oracle."""
import datetime
import gc
import io
import os
import sys
import unittest

import tarvex.email as email
import tarvex.email.amp as amp
import tarvex.email.antispam as antispam
import tarvex.email.bounce as bounce
from oracle import Oracle, binding_text, null_text, oid, ticks
import support
from support import missing_entries_child

AMP_ENUMS = ("CarouselType", "FormMethod", "FormTarget", "LayoutType", "SectionHeaderType")
AMP_CLASSES = ("AmpAccordion", "AmpAnim", "AmpAttributes", "AmpCarousel", "AmpComponent", "AmpFitText",
               "AmpForm", "AmpImage", "AmpMessage", "AmpTimeago", "FormField", "Section", "SectionHeader",
               "SectionValue")
WHEN = datetime.datetime(2024, 3, 1, 9, 30)


def script(element):
    return '<script async custom-element="%s" src="%s-0.1.js"></script>' % (element, element)


# The AMP document of a message holding an image, a carousel of animations and a form.
DOCUMENT = ("<!doctype html>\n<html amp4email>\n<head>\n<meta charset=\"utf-8\">\n"
            "<script async src=\"v0.js\"></script>\n" + script("amp-carousel") + "\n" + script("amp-anim") + "\n" +
            script("amp-form") + "\n<style amp4email-boilerplate>body{visibility:hidden}</style>\n</head>\n"
            "<body>\n%s\n</body>\n</html>\n")


class ModuleTest(unittest.TestCase):
    def test_leaf_modules_by_full_name(self):
        for mod, names in ((amp, AMP_ENUMS + AMP_CLASSES), (antispam, ("SpamAnalyzer",)),
                           (bounce, ("DSNAction", "BounceResult"))):
            with self.subTest(mod=mod.__name__):
                self.assertIs(sys.modules[mod.__name__], mod)
                self.assertEqual(mod.__package__, "tarvex.email")
                self.assertFalse(hasattr(mod, "__path__"))
                self.assertEqual(sorted(k for k in vars(mod) if not k.startswith("__")), sorted(names))

    def test_class_tree(self):
        self.assertIs(amp.AmpMessage.__base__, email.MailMessage)
        self.assertIs(amp.AmpAnim.__base__, amp.AmpImage)
        for name in ("AmpAccordion", "AmpCarousel", "AmpFitText", "AmpForm", "AmpImage", "AmpTimeago"):
            self.assertIs(getattr(amp, name).__base__, amp.AmpComponent)

    def test_enumerations(self):
        flag = "IntFlag" if sys.version_info >= (3, 6) else "IntEnum"
        self.assertEqual(amp.FormTarget.__base__.__name__, "IntEnum")
        self.assertEqual(bounce.DSNAction.__base__.__name__, flag)
        self.assertIs(amp.LayoutType(3), amp.LayoutType.RESPONSIVE)
        self.assertEqual(list(amp.SectionHeaderType.__members__),
                         ["H1", "H2", "H3", "H4", "H5", "H6", "HEADER"])
        self.assertIs(bounce.DSNAction(4), bounce.DSNAction.FAILED)
        with self.assertRaises(ValueError):
            amp.FormTarget(3)


class AmpMessageTest(Oracle):
    def test_save_overload_order(self):
        m = amp.AmpMessage()
        h = oid(m)
        self.ref.reset()
        m.save(io.BytesIO(), None)
        m.save("a.eml")
        m.save("a.eml", None)
        m.save(io.BytesIO())
        self.assertEqual(self.ref.calls(), ["call_000_Save %s stream{2} null" % h, 'call_000_Save %s "a.eml"' % h,
                                            'call_001_Save %s "a.eml" null' % h, "call_003_Save %s stream{2}" % h])
        with self.assertRaises(TypeError) as cm:
            m.save(1)
        self.assertErrorList(cm, 4)

    def test_message_built_iterated_saved_and_loaded(self):
        with amp.AmpMessage() as m:
            h = oid(m)
            m.subject = "amp"
            self.assertIsNone(m.amp_html_body)
            m.amp_html_body = "<p>hi</p>"
            self.assertEqual(m.amp_html_body, "<p>hi</p>")  # no components: the body as set
            image, carousel, form = amp.AmpImage(10, 20), amp.AmpCarousel(300, 200), amp.AmpForm()
            image.src = "a.png"
            anim = amp.AmpAnim(3, 4)
            anim.src = "x.gif"
            carousel.images.append(anim)
            form.fieldset.append(amp.FormField("Name"))
            for c in (image, carousel, form):
                m.add_amp_component(c)
            image.alt = "late"  # the document is made from the components as they are now
            self.ref.reset()
            with self.assertRaises(RuntimeError) as cm:
                m.add_amp_component(None)
            self.assertEqual(str(cm.exception), null_text("component"))
            self.assertEqual(self.ref.calls("call_000_AddAmpComponent"), ["call_000_AddAmpComponent %s null" % h])
            self.assertEqual(list(m), [])  # iteration is the mail message's own enumeration
            body = m.amp_html_body
            self.assertEqual(body, DOCUMENT % "\n".join(
                ["<p>hi</p>", image.to_amp_html(), carousel.to_amp_html(), form.to_amp_html()]))
            self.assertIn('<amp-img src="a.png" alt="late" width="10" height="20"></amp-img>', body)
            # MIME as the mail message's save writes it carries no AMP part: that save refuses, the
            # MSG options keep the whole state
            for target in (io.BytesIO(), "amp_refused.eml"):
                with self.assertRaises(RuntimeError) as cm:
                    m.save(target)
                self.assertEqual(str(cm.exception), "Proxy error(NotSupportedException): The reference managed side "
                                 "does not write the AMP HTML body of an AmpMessage as EML text; its MSG save options "
                                 "keep its whole state.")
            with open("amp_f.eml", "wb") as f:
                m.save(f, email.SaveOptions.default_msg)  # the mail message's own stream form
            with open("amp_fo.eml", "wb") as f:
                m.save(f, None)  # the AMP message's stream form
            m.save("amp.eml", email.SaveOptions.default_msg)
            image.src = "changed.png"  # what was saved stays as it was
            for name in ("amp.eml", "amp_f.eml", "amp_fo.eml"):
                for source in (name, open(name, "rb")):
                    with self.subTest(name=name, source=type(source).__name__):
                        loaded = email.MailMessage.load(source)
                        if not isinstance(source, str):
                            source.close()
                        back = amp.AmpMessage._cast_to(loaded).value
                        self.assertIs(type(back), amp.AmpMessage)
                        self.assertEqual((back.subject, back.amp_html_body), ("amp", body))
            with self.assertRaises(TypeError) as cm:
                m.add_amp_component(amp.AmpAttributes())
            self.assertEqual(str(cm.exception), "can't build AmpComponent value from 'tarvex.email.amp.AmpAttributes'")

    def test_refusals(self):
        image, section, form, field = amp.AmpImage(1, 1), amp.Section(), amp.AmpForm(), amp.FormField()
        message, attributes, value = amp.AmpMessage(), amp.AmpAttributes(), amp.SectionValue("x")
        int32_over = "Python int too large to convert to C long"
        cases = (
            ("message ctor argument", lambda: amp.AmpMessage(1), TypeError, None),  # CPython's own parse error
            ("body of another kind", lambda: setattr(message, "amp_html_body", 1), TypeError,
             "can't build String from 'int'"),
            ("placeholder of another class", lambda: setattr(image, "placeholder", attributes), TypeError,
             "can't build AmpComponent value from 'tarvex.email.amp.AmpAttributes'"),
            ("header of another class", lambda: setattr(section, "header", value), TypeError,
             "can't build SectionHeader value from 'tarvex.email.amp.SectionValue'"),
            ("header type None", lambda: amp.SectionHeader(None, "x"), TypeError,
             "can't build SectionHeaderType value from 'NoneType'"),
            ("header without value", lambda: amp.SectionHeader(amp.SectionHeaderType.H1), TypeError, None),
            ("expanded 1", lambda: setattr(section, "expanded", 1), TypeError, "can't build bool from 'int'"),
            ("is_required 1", lambda: setattr(field, "is_required", 1), TypeError, "can't build bool from 'int'"),
            ("width of a str", lambda: amp.AmpImage("1", 1), TypeError, "integer argument expected, got 'str'"),
            ("width beyond 32 bits", lambda: amp.AmpImage(2 ** 31, 1), OverflowError, int32_over),
            ("attribute width beyond 32 bits", lambda: setattr(attributes, "width", -2 ** 31 - 1),
             OverflowError, int32_over),
            ("section data of no variant kind", lambda: amp.SectionValue(object()), TypeError, "unknown variant type"),
            ("fieldset read-only", lambda: setattr(form, "fieldset", None), AttributeError,
             "attribute 'fieldset' of 'tarvex.email.amp.AmpForm' objects is not writable"),
            ("required_script read-only", lambda: setattr(form, "required_script", None), AttributeError,
             "attribute 'required_script' of 'tarvex.email.amp.AmpForm' objects is not writable"),
            ("is_valid read-only", lambda: setattr(image, "is_valid", True), AttributeError,
             "attribute 'is_valid' of 'tarvex.email.amp.AmpImage' objects is not writable"),
        )
        for name, call, exc, text in cases:
            with self.subTest(name=name):
                self.ref.reset()
                with self.assertRaises(exc) as cm:
                    call()
                if text is None:
                    self.assertParserError(cm)  # its wording differs between interpreters
                else:
                    self.assertEqual(str(cm.exception), text)
                # refused before the managed side is called
                self.assertEqual([e for e in self.ref.entries() if e.startswith(("ctor_", "set_"))], [])

    def test_none_passes_null(self):
        m, image, section = amp.AmpMessage(), amp.AmpImage(1, 1), amp.Section()
        image.placeholder = amp.AmpFitText("x")
        section.header = amp.SectionHeader(amp.SectionHeaderType.H1, "h")
        self.ref.reset()
        m.amp_html_body = None
        image.placeholder = None
        section.header = None
        amp.FormField(None)
        amp.FormField(label="kw")
        self.assertEqual(self.ref.calls(), ["set_AmpHtmlBody %s null" % oid(m), "set_Placeholder %s null" % oid(image),
                                            "set_Header %s null" % oid(section), "ctor_001_FormField null",
                                            'ctor_001_FormField "kw"'])
        self.assertEqual((m.amp_html_body, image.placeholder, section.header), (None, None, None))
        self.assertEqual(image.to_amp_html(), '<amp-img width="1" height="1"></amp-img>')

    def test_wrappers_and_routing(self):
        image, anim, section = amp.AmpImage(1, 1), amp.AmpAnim(2, 2), amp.Section()
        image.placeholder = anim
        held = image.placeholder
        self.assertIs(type(held), amp.AmpComponent)
        cast = amp.AmpImage._cast_to(held)
        self.assertEqual((cast.status, type(cast.value), hash(cast.value)), (1, amp.AmpImage, hash(anim)))
        section.header = amp.SectionHeader(amp.SectionHeaderType.H3, "h")
        first, second = section.header, section.header
        self.assertIsNot(first, second)
        self.assertEqual(hash(first), hash(second))
        attributes = amp.AmpAttributes()
        attributes.heigths, attributes.height = "(max-width: 9px) 3", 7
        self.assertEqual((attributes.heigths, attributes.height), ("(max-width: 9px) 3", 7))
        # an AmpMessage passes wherever a MailMessage is taken
        m = amp.AmpMessage()
        m.subject, m.body = "win money", "now"
        sa = antispam.SpamAnalyzer()
        sa.train_filter("win money now", True)
        self.assertEqual(sa.test(m), 1.0)
        self.assertIs(m.check_bounced().is_bounced, False)

    def test_with_block_disposes(self):
        disposed = self.ref.counter("Dispose")
        m = amp.AmpMessage()
        with m as inside:
            self.assertIs(inside, m)
        self.assertEqual(self.ref.counter("Dispose"), disposed + 1)
        self.assertEqual(self.ref.calls("Dispose"), ["Dispose %s" % oid(m)])

    def test_constructor_chains(self):
        cases = (
            (amp.AmpTimeago, (WHEN,), "ctor_000_AmpTimeago"),
            (amp.AmpTimeago, (WHEN, 1, 2), "ctor_001_AmpTimeago"),
            (amp.FormField, (), "ctor_000_FormField"),
            (amp.FormField, ("label",), "ctor_001_FormField"),
            (amp.FormField, ("label", "text"), "ctor_002_FormField"),
        )
        for cls, args, entry in cases:
            with self.subTest(entry=entry):
                self.ref.reset()
                cls(*args)
                self.assertEqual(self.ref.entries(), [entry])
        for cls, args, count in ((amp.AmpTimeago, (WHEN, 1), 2), (amp.FormField, (1,), 3)):
            with self.assertRaises(TypeError) as cm:
                cls(*args)
            self.assertErrorList(cm, count)
        with self.assertRaises(TypeError) as cm:
            amp.AmpComponent()
        self.assertEqual(str(cm.exception), "type has no available constructor")

    def test_constructor_arguments_and_refusal_lists(self):
        when = "dt:%d" % (ticks(WHEN) + (WHEN.hour * 3600 + WHEN.minute * 60) * 10 ** 7)
        cases = (
            (amp.AmpTimeago, (), {"date_time": WHEN}, "ctor_000_AmpTimeago " + when),
            (amp.AmpTimeago, (WHEN,), {"width": 5, "height": -6}, "ctor_001_AmpTimeago %s 5 -6" % when),
            (amp.FormField, (), {"label": "a"}, 'ctor_001_FormField "a"'),
            (amp.FormField, (None,), {}, "ctor_001_FormField null"),
            (amp.FormField, ("a",), {"input_type": "email"}, 'ctor_002_FormField "a" "email"'),
            (amp.FormField, (), {"label": None, "input_type": None}, "ctor_002_FormField null null"),
        )
        for cls, args, kwargs, line in cases:
            with self.subTest(line=line):
                self.ref.reset()
                self.assertIs(type(cls(*args, **kwargs)), cls)
                self.assertCalls(line)
        # (class, args, kwargs, {position in the list: the converter's message})
        refusals = (
            (amp.AmpTimeago, (1,), {}, {0: "can't build DateTime from 'int'", 1: "can't build DateTime from 'int'"}),
            (amp.AmpTimeago, (WHEN, "1", 2), {}, {1: "integer argument expected, got 'str'"}),
            (amp.AmpTimeago, (), {"date_time": 1, "width": 2, "height": 3}, {1: "can't build DateTime from 'int'"}),
            (amp.FormField, (1,), {}, {1: "can't build String from 'int'", 2: "can't build String from 'int'"}),
            (amp.FormField, ("a", 2), {}, {2: "can't build String from 'int'"}),
            (amp.FormField, (), {"input_type": "x"}, {}),
            (amp.AmpTimeago, (WHEN, 2 ** 31, 1), {}, {}),
        )
        for cls, args, kwargs, known in refusals:
            with self.subTest(cls=cls.__name__, args=args, kwargs=kwargs):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    cls(*args, **kwargs)
                errors = self.assertErrorList(cm, 2 if cls is amp.AmpTimeago else 3)
                for i, message in known.items():
                    self.assertEqual(errors[i], message)
                self.assertNoCalls()

    def test_enum_and_bool_setters_refuse_plain_values(self):
        a, form = amp.AmpAttributes(), amp.AmpForm()
        cases = ((a, "layout", 2, "can't build LayoutType value from 'int'"),
                 (a, "is_fallback", 1, "can't build bool from 'int'"),
                 (form, "method", amp.FormTarget.BLANK, "can't build FormMethod value from 'FormTarget'"))
        for obj, name, value, text in cases:
            with self.subTest(name=name):
                with self.assertRaises(TypeError) as cm:
                    setattr(obj, name, value)
                self.assertEqual(str(cm.exception), text)
        a.layout = amp.LayoutType.FILL
        self.assertIs(a.layout, amp.LayoutType.FILL)
        with self.assertRaises(TypeError) as cm:
            amp.SectionHeader(1, "x")
        self.assertEqual(str(cm.exception), "can't build SectionHeaderType value from 'int'")
        self.ref.reset()
        amp.SectionHeader(amp.SectionHeaderType.H2, "x")
        self.assertEqual(self.ref.calls()[0], 'ctor_000_SectionHeader 1 "x"')


def built(cls, *args, **props):
    """A component of cls made with args, its properties then set from props
    (a name with a dot sets a property of a property: 'attributes.layout')."""
    obj = cls(*args)
    for name, value in props.items():
        target = obj
        *path, last = name.split(".")
        for part in path:
            target = getattr(target, part)
        setattr(target, last, value)
    return obj


def with_items(obj, name, *items):
    for item in items:
        getattr(obj, name).append(item)
    return obj


def section(header_type, header, data, **props):
    return built(amp.Section, header=amp.SectionHeader(header_type, header), value=amp.SectionValue(data), **props)


class AmpRenderTest(Oracle):
    def test_components_render_their_elements_and_attributes(self):
        L = amp.LayoutType
        cases = (
            ("image", lambda: built(amp.AmpImage, 10, 20, src="a.png", alt='say "hi" & go',
                                    **{"attributes.layout": L.FIXED}),
             '<amp-img src="a.png" alt="say &quot;hi&quot; &amp; go" layout="fixed" width="10" height="20"></amp-img>'),
            ("anim with fallback", lambda: built(amp.AmpAnim, 3, 4, src="x.gif", attribution="me", fallback="no <gif>"),
             '<amp-anim src="x.gif" attribution="me" width="3" height="4"><div fallback>no &lt;gif&gt;</div>'
             '</amp-anim>'),
            ("carousel of images in order", lambda: with_items(
                built(amp.AmpCarousel, 300, 200, type=amp.CarouselType.SLIDES), "images",
                built(amp.AmpImage, 1, 2, src="1.png"), built(amp.AmpAnim, 5, 6, src="2.gif")),
             '<amp-carousel type="slides" width="300" height="200"><amp-img src="1.png" width="1" height="2"></amp-img>'
             '<amp-anim src="2.gif" width="5" height="6"></amp-anim></amp-carousel>'),
            ("empty carousel", lambda: amp.AmpCarousel(0, 0), '<amp-carousel type="carousel"></amp-carousel>'),
            ("accordion of sections", lambda: with_items(
                built(amp.AmpAccordion, expand_single_section=True), "sections",
                section(amp.SectionHeaderType.H2, "One", "first <b>", expanded=True),
                section(amp.SectionHeaderType.HEADER, "Two", 42)),
             '<amp-accordion expand-single-section><section expanded><h2>One</h2><div>first &lt;b&gt;</div></section>'
             '<section><header>Two</header><div>42</div></section></amp-accordion>'),
            ("fit text", lambda: built(amp.AmpFitText, "Big & bold", min_font_size=6, max_font_size=40,
                                       **{"attributes.layout": L.RESPONSIVE, "attributes.width": 5}),
             '<amp-fit-text min-font-size="6" max-font-size="40" layout="responsive" width="5">Big &amp; bold'
             '</amp-fit-text>'),
            ("timeago", lambda: built(amp.AmpTimeago, WHEN, 80, 20, locale="de", cutoff=600),
             '<amp-timeago datetime="2024-03-01T09:30:00" locale="de" cutoff="600" width="80" height="20">'
             '2024-03-01T09:30:00</amp-timeago>'),
            ("timeago on a leap day", lambda: amp.AmpTimeago(datetime.datetime(2000, 2, 29, 23, 59, 59)),
             '<amp-timeago datetime="2000-02-29T23:59:59">2000-02-29T23:59:59</amp-timeago>'),
            ("form with fields", lambda: with_items(
                built(amp.AmpForm, method=amp.FormMethod.GET, action="/s", target=amp.FormTarget.BLANK), "fieldset",
                built(amp.FormField, "Mail", "email", id="m", name="mail", is_required=True),
                built(amp.FormField, placeholder="x", value="v")),
             '<form method="get" action="/s" target="_blank"><label for="m">Mail</label>'
             '<input type="email" name="mail" id="m" required><input type="text" placeholder="x" value="v"></form>'),
            ("attribute record", lambda: built(amp.AmpAttributes, layout=L.FIXED_HEIGHT, height=9,
                                               heigths="(min-width:1px) 2", sizes="s", media="m", on="tap:x",
                                               is_fallback=True, is_noloading=True),
             'layout="fixed-height" height="9" heights="(min-width:1px) 2" sizes="s" media="m" on="tap:x" fallback '
             'noloading'),
            ("nothing set", lambda: amp.AmpAttributes(), ""),
        )
        for name, make, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(make().to_amp_html(), expected)

    def test_required_scripts(self):
        cases = ((amp.AmpImage(1, 1), None), (amp.AmpAnim(1, 1), script("amp-anim")),
                 (amp.AmpCarousel(1, 1), script("amp-carousel")), (amp.AmpAccordion(), script("amp-accordion")),
                 (amp.AmpFitText("x"), script("amp-fit-text")), (amp.AmpTimeago(WHEN), script("amp-timeago")),
                 (amp.AmpForm(), script("amp-form")))
        for component, expected in cases:
            with self.subTest(component=type(component).__name__):
                self.assertEqual(component.required_script, expected)
        # a placeholder reads back as AmpComponent; its entries answer for the component it is
        image = amp.AmpImage(1, 1)
        image.placeholder = amp.AmpFitText("wait")
        self.assertIs(type(image.placeholder), amp.AmpComponent)
        self.assertEqual(image.placeholder.required_script, script("amp-fit-text"))
        self.assertEqual(image.to_amp_html(),
                         '<amp-img width="1" height="1"><amp-fit-text>wait</amp-fit-text></amp-img>')

    def test_image_validity(self):
        for width, height, src, valid in ((10, 20, "a.png", True), (0, 20, "a.png", False), (10, -1, "a.png", False),
                                          (10, 20, None, False), (10, 20, "", False)):
            with self.subTest(width=width, height=height, src=src):
                image = built(amp.AmpImage, width, height, src=src)
                self.assertIs(image.is_valid, valid)
        self.assertIs(built(amp.AmpAnim, 1, 1, src="a.gif").is_valid, True)  # through the image's table

    def test_constructor_arguments_are_kept(self):
        field = amp.FormField("Label", "number")
        header = amp.SectionHeader(amp.SectionHeaderType.H5, "Head")
        value = amp.SectionValue("data")
        timeago = amp.AmpTimeago(WHEN, 7, 8)
        self.assertEqual((field.label, field.input_type, amp.FormField("only").input_type), ("Label", "number", None))
        self.assertEqual((header.type, header.value), (amp.SectionHeaderType.H5, "Head"))
        self.assertEqual((timeago.date_time, timeago.attributes.width, timeago.attributes.height), (WHEN, 7, 8))
        self.assertEqual((amp.AmpFitText("t").value, amp.AmpFitText(None).value), ("t", None))
        self.assertEqual(value.data, "data")
        for data, expected in ((12, "12"), (None, None), (email.MailMessage(), None), ("again", "again")):
            with self.subTest(data=data):
                value.data = data
                self.assertEqual(value.data, expected)

    def test_placeholder_cycles_render_once(self):
        a, b = amp.AmpImage(1, 1), amp.AmpImage(2, 2)
        a.placeholder = b
        b.placeholder = a
        self.assertEqual(a.to_amp_html(),
                         '<amp-img width="1" height="1"><amp-img width="2" height="2"></amp-img></amp-img>')
        a.placeholder = a
        self.assertEqual(a.to_amp_html(), '<amp-img width="1" height="1"></amp-img>')
        m = amp.AmpMessage()
        m.add_amp_component(a)
        m.add_amp_component(a)  # the same component twice renders twice
        self.assertEqual(m.amp_html_body.count('<amp-img width="1" height="1"></amp-img>'), 2)

    def test_scripts_reach_the_generated_bodies(self):
        image = amp.AmpImage(1, 2)
        m = amp.AmpMessage()
        m.amp_html_body = "<p>x</p>"
        m.add_amp_component(image)
        self.neutral("call_000_ToAmpHtml", "get_AmpHtmlBody", "get_RequiredScript", "get_IsValid",
                     "ctor_000_AmpImage")
        self.assertEqual((image.to_amp_html(), m.amp_html_body, amp.AmpForm().required_script, image.is_valid),
                         ("", "<p>x</p>", None, False))
        self.assertEqual(amp.AmpImage(1, 2).attributes.width, 0)
        self.ref.script("call_000_ToAmpHtml", "string", text="scripted")
        self.assertEqual(image.to_amp_html(), "scripted")
        self.ref.raise_next("call_000_ToAmpHtml", "InvalidOperationException", "boom")
        with self.assertRaises(RuntimeError) as cm:
            image.to_amp_html()
        self.assertEqual(str(cm.exception), "Proxy error(InvalidOperationException): boom")
        self.assertEqual(image.to_amp_html(), '<amp-img width="1" height="2"></amp-img>')


class SpamAnalyzerTest(Oracle):
    def test_train_filter_routing(self):
        sa = antispam.SpamAnalyzer()
        m = email.MailMessage()
        cases = ((("some text", False), {}, "call_002_TrainFilter"),
                 ((), {"message": m, "is_spam": True}, "call_001_TrainFilter"),
                 (([m], (m,)), {}, "call_000_TrainFilter"),
                 ((None, None), {}, "call_000_TrainFilter"))
        for args, kwargs, entry in cases:
            with self.subTest(entry=entry, args=args):
                self.ref.reset()
                self.neutral(entry)  # the routing alone
                sa.train_filter(*args, **kwargs)
                self.assertEqual(self.ref.entries()[-1:], [entry])
        with self.assertRaises(TypeError) as cm:
            sa.train_filter(m, 1)
        self.assertEqual(self.assertErrorList(cm, 3)[0], "can't build Array value from 'tarvex.email.MailMessage'")
        self.assertIsInstance(sa.test(m), float)

    def test_train_filter_forms_by_argument_kind(self):
        # a str is a sized sequence, so two of them fit the array form first
        sa = antispam.SpamAnalyzer()
        h, m = oid(sa), email.MailMessage()
        cases = ((("a", "b"), {}, "call_000_TrainFilter %s generic{3} generic{3}" % h),
                 ((), {"ham": None, "spam": [m]}, "call_000_TrainFilter %s generic{0} generic{2}" % h),
                 (("text", True), {}, 'call_002_TrainFilter %s "text" true' % h),
                 ((), {"text": "t", "is_spam": False}, 'call_002_TrainFilter %s "t" false' % h),
                 ((m, False), {}, "call_001_TrainFilter %s %s false" % (h, oid(m))))
        for args, kwargs, line in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.ref.reset()
                self.neutral(line.split()[0])  # the routing alone
                sa.train_filter(*args, **kwargs)
                self.assertEqual(self.ref.calls()[-1:], [line])
        self.ref.reset()
        with self.assertRaises(RuntimeError):  # None fits the message form; the filter refuses it
            sa.train_filter(None, True)
        self.assertEqual(self.ref.calls(), ["call_001_TrainFilter %s null true" % h])
        for args, kwargs in ((("a", 1), {}), ((), {"ham": [], "is_spam": True}), ((5, True), {})):
            with self.subTest(refused=args, kwargs=kwargs):
                self.ref.reset()
                with self.assertRaises(TypeError) as cm:
                    sa.train_filter(*args, **kwargs)
                self.assertErrorList(cm, 3)
                self.assertNoCalls()

    def test_filter_trained_and_asked(self):
        sa = antispam.SpamAnalyzer()
        sa.train_filter("win money now", True)
        sa.train_filter("meeting notes attached", False)
        spam, ham = email.MailMessage(), email.MailMessage()
        spam.subject, spam.body = "Win MONEY", "now!"
        ham.subject, ham.body = "meeting", "notes win"
        self.assertEqual(sa.test(spam), 1.0)
        self.assertAlmostEqual(sa.test(ham), 1 / 3)
        sa.train_filter(message=ham, is_spam=False)
        self.assertAlmostEqual(sa.test(ham), 1 / 6)
        unseen = email.MailMessage()
        unseen.subject, unseen.body = "lunch", "today"
        self.assertEqual(sa.test(unseen), 0.5)  # no word of it known: no evidence either way
        sa.reset()
        self.assertEqual(sa.test(spam), 0.5)
        self.assertEqual(antispam.SpamAnalyzer().test(spam), 0.5)  # never trained
        with self.assertRaises(RuntimeError):
            sa.test(None)

    def test_constructor_chain(self):
        with self.assertRaises(TypeError) as cm:
            antispam.SpamAnalyzer(1)
        self.assertErrorList(cm, 3)
        self.ref.reset()
        self.neutral("ctor_002_SpamAnalyzer")
        antispam.SpamAnalyzer("db.bin")
        self.assertEqual(self.ref.entries()[:1], ["ctor_002_SpamAnalyzer"])


class ComponentListFailureTest(Oracle):
    """The component lists' code-only entries: a failing code without a managed
    error is an explicit SystemError, and a managed error wins over a success
    code; neither hands back an element or changes the list."""

    LISTS = (("fieldset", lambda: amp.AmpForm().fieldset, lambda: amp.FormField("f")),
             ("sections", lambda: amp.AmpAccordion().sections, amp.Section),
             ("images", lambda: amp.AmpCarousel(3, 2).images, lambda: amp.AmpImage(1, 1)))

    def test_failing_codes_and_pending_errors(self):
        for name, make_list, make_item in self.LISTS:
            x, first, second = make_list(), make_item(), make_item()
            x.append(first)
            x.append(second)
            kept = [oid(e) for e in x]
            operations = (("SqGetItem", lambda: x[0]), ("SqSetItem", lambda: x.__setitem__(0, second)),
                          ("RemoveAt", lambda: x.__delitem__(1)), ("Pop", x.pop))
            for entry, operation in operations:
                for answer in ("code", "raised"):
                    with self.subTest(list=name, entry=entry, answer=answer):
                        gc.collect()
                        live = self.ref.counter("live")
                        if answer == "code":
                            self.ref.script(entry, "int", 7)
                            expected = (SystemError, "SiApiList_%s: the managed collection failed (7) without an error"
                                        % type(x).__name__.rsplit("_", 1)[1])
                        else:
                            self.ref.raise_next(entry, "InvalidOperationException", "busy")
                            self.ref.script(entry, "raised", 0)
                            expected = (RuntimeError, "Proxy error(InvalidOperationException): busy")
                        with self.assertRaises(expected[0]) as cm:
                            operation()
                        self.assertEqual(str(cm.exception), expected[1])
                        del cm
                        gc.collect()
                        self.assertEqual(self.ref.counter("live"), live)
                        self.assertEqual([oid(e) for e in x], kept)


DSN_BODY = ("Reporting-MTA: dns; mx.example.com\r\nFinal-Recipient: rfc822; bob@example.com\r\n"
            "Action: failed\r\nStatus: 5.1.1\r\nDiagnostic-Code: smtp; 550 no such user\r\n")


class BounceResultTest(Oracle):
    def test_bounced_message_recognised(self):
        m = email.MailMessage()
        m.subject = "Undeliverable: hello"
        m.body = DSN_BODY
        r = m.check_bounced()
        self.assertIs(type(r), bounce.BounceResult)
        self.assertEqual((r.is_bounced, r.action, r.recipient, r.status, r.reason),
                         (True, bounce.DSNAction.FAILED, "bob@example.com", "5.1.1", "smtp; 550 no such user"))
        self.assertIs(r.action, r.action)
        self.assertIsNone(r.original_message)
        plain = email.MailMessage().check_bounced()
        self.assertEqual((plain.is_bounced, plain.action, plain.status), (False, bounce.DSNAction.NONE, None))

    def test_the_original_a_report_carries_is_its_original_message(self):
        def report(original_part):
            return email.MailMessage.load(io.BytesIO(
                b"From: MAILER-DAEMON@example.com\nTo: a@example.com\nSubject: Undelivered\nMIME-Version: 1.0\n"
                b"Content-Type: multipart/report; report-type=delivery-status; boundary=r\n\n--r\n"
                b"Content-Type: text/plain\n\nfailed\n--r\nContent-Type: message/delivery-status\n\n"
                b"Reporting-MTA: dns; mx.example.com\n\nFinal-Recipient: rfc822; gone@example.com\n"
                b"Action: failed\nStatus: 5.1.1\n" + original_part + b"--r--\n"))
        whole = (b"--r\nContent-Type: message/rfc822\n\nFrom: a@example.com\nTo: gone@example.com\n"
                 b"Subject: hello\n\nhi\n")
        headers = b"--r\nContent-Type: text/rfc822-headers\n\nFrom: a@example.com\nSubject: hello\n"
        for label, part, body in (("message", whole, "hi"), ("headers", headers, "")):
            with self.subTest(label):
                r = report(part).check_bounced()
                self.assertEqual((r.is_bounced, r.status), (True, "5.1.1"))
                o = r.original_message
                self.assertIs(type(o), email.MailMessage)
                self.assertEqual((o.subject, str(o.from_address), o.body.strip()), ("hello", "a@example.com", body))
        self.assertIsNone(report(b"").check_bounced().original_message)  # a report carrying none

    def test_read_only_result(self):
        r = bounce.BounceResult()
        # a result no check made reports nothing: its read-only fields refuse by name
        for prop, managed in (("is_bounced", "IsBounced"), ("action", "Action")):
            with self.assertRaises(RuntimeError) as cm:
                getattr(r, prop)
            self.assertEqual(str(cm.exception), support.refusal("BounceResult", managed))
        with self.assertRaises(AttributeError):
            r.reason = "x"
        with self.assertRaises(TypeError):
            bounce.BounceResult(1)
        self.assertIs(type(email.MailMessage().check_bounced()), bounce.BounceResult)


NS = "VekNs_Tarvex.VekNs_Email."
MAIL_MESSAGE = NS + "VekCs_MailMess_B80952C0"
AMP_COMPONENT = NS + "VekNs_Amp.VekCs_AmpCompo_7BAFB92D"
SPAM = NS + "VekNs_AntiSpam.VekCs_SpamAnal_30CDA260"
CHILD = r'''
import datetime, json, sys
import tarvex.email.amp as amp, tarvex.email.antispam as antispam, tarvex.email.bounce as bounce
CASES = {
    "message": lambda: amp.AmpMessage(),
    "anim": lambda: amp.AmpAnim(1, 2),
    "image": lambda: amp.AmpImage(1, 2),
    "accordion": lambda: amp.AmpAccordion(),
    "attributes": lambda: amp.AmpAttributes(),
    "form": lambda: amp.AmpForm(),
    "timeago": lambda: amp.AmpTimeago(datetime.datetime(2024, 1, 1)),
    "field": lambda: amp.FormField("x"),
    "section": lambda: amp.Section(),
    "spam": lambda: antispam.SpamAnalyzer(),
    "bounce": lambda: bounce.BounceResult(),
}
print("OUT " + json.dumps({k: run(f) for k, f in CASES.items()}))
'''


class BindingFailureTest(unittest.TestCase):
    maxDiff = None

    def test_own_and_referenced_failures(self):
        results = missing_entries_child(CHILD, [(MAIL_MESSAGE, "get_Subject"), (AMP_COMPONENT, "get_Fallback"),
                                                (SPAM, "call_000_Reset")])
        referenced = ["TypeError", "one or more refereced type is not initialized"]
        message = binding_text(MAIL_MESSAGE, "get_Subject")
        component = binding_text(AMP_COMPONENT, "get_Fallback")
        self.assertEqual(results, {
            "message": [referenced, ["TypeError", message]],
            "anim": [referenced, ["TypeError", component]],
            "image": [referenced, ["TypeError", component]],
            "accordion": [referenced, ["TypeError", component]],
            "attributes": ["ok", "AmpAttributes"],
            "form": [referenced, ["TypeError", component]],
            "timeago": [referenced, ["TypeError", component]],
            "field": ["ok", "FormField"],
            "section": ["ok", "Section"],
            "spam": [["TypeError", binding_text(SPAM, "call_000_Reset")]],
            "bounce": ["ok", "BounceResult"],
        })


if __name__ == "__main__":
    unittest.main()
