"""A first look at tarvex.email."""
import tarvex.email as email

print("tarvex.email", email.VERSION)
print("compatible back to", email._BACKWARD_COMPATIBILITY_THRESHOLD)
