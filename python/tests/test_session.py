"""The package drives the library against pinpad-sim: the session, keys, texts, the abort
callback, online PIN and card reading in both record forms, and the purse debit's checks."""

import ctypes

import pytest

from tornikel import Code, Key, Session, TornikelError, records

TRACK2 = "4761739001010010=25121010000012300000"
TRACK1 = "B4761739001010010^SILVA/JOAO^25121010000012300000"
CHIP_TRACK2 = "4761739001010028=25122010000045600000"
CHIP_TRACK1 = "B4761739001010028^SOUZA/MARIA^25122010000045600000"
ACCOUNT = "4761739001010010"
WORKING_KEY = "0123456789ABCDEF"


@pytest.mark.pinpad(scenario="id 0206061CHIPV2\nat 1500 key 7\nat 2500 key confirm\n")
def test_a_session_shows_the_host_text_and_returns_the_customer_keys(tornikel_session,
                                                                      pinpad_sim):
    assert tornikel_session.identification == "0206061CHIPV2"
    tornikel_session.display("  PYTHON HOST\rTecle 7")
    assert tornikel_session.wait_key(10) == ord("7")
    assert tornikel_session.wait_key(10) == Key.CONFIRM
    tornikel_session.close()
    pinpad_sim.stop()
    assert ("  PYTHON HOST   ", "Tecle 7         ") in [s[1:] for s in pinpad_sim.screens]


@pytest.mark.pinpad(scenario="at 500 key cancel\n")
def test_the_cancel_key_raises_the_cancelled_code(tornikel_session):
    with pytest.raises(TornikelError) as caught:
        tornikel_session.wait_key(10)
    assert caught.value.code is Code.PP_ERR_CANCELLED
    assert "cancelled" in str(caught.value)


def test_the_abort_callback_is_polled_until_it_asks_to_stop(tornikel_session):
    polls = []

    def stop_on_third_poll():
        polls.append(1)
        return len(polls) >= 3

    with pytest.raises(TornikelError) as caught:
        tornikel_session.wait_key(20, abort=stop_on_third_poll)
    assert caught.value.code is Code.PP_ERR_CANCELLED
    assert len(polls) == 3


def test_an_exception_in_the_abort_callback_ends_the_wait_and_is_raised_again(
        tornikel_session):
    def broken():
        raise KeyError("host failure")

    with pytest.raises(KeyError):
        tornikel_session.wait_key(20, abort=broken)
    tornikel_session.display("still usable")


@pytest.mark.pinpad(scenario="at 1000 text 1234\n")
def test_a_typed_text_is_returned(tornikel_session):
    assert tornikel_session.get_string("Codigo:", 8, 30) == "1234"


@pytest.mark.parametrize("short", [False, True], ids=["32-byte form", "30-byte form"])
@pytest.mark.pinpad(scenario='after "DIGITE A SENHA" 500 text 4321\n')
def test_the_pin_block_is_the_one_the_pad_computes(tornikel_session, pinpad_sim, short):
    block = tornikel_session.get_pin("DIGITE A SENHA\r", ACCOUNT, WORKING_KEY, master_key=0,
                                     timeout=30, short=short)
    assert block == pinpad_sim.pin_block("4321", ACCOUNT, WORKING_KEY, 0)


@pytest.mark.parametrize("packed", [False, True], ids=["natural form", "packed form"])
@pytest.mark.pinpad(scenario=(
    'after "passe o cartao" 500 swipe %s|%s|00|00|\n'
    'after "Cartao com chip" 500 swipe %s|%s|00|00|\n' % (CHIP_TRACK2, CHIP_TRACK1, TRACK2,
                                                         TRACK1)))
def test_a_chip_cards_swipe_is_refused_and_the_next_card_read(tornikel_session, pinpad_sim,
                                                               packed):
    card = tornikel_session.get_card(timeout=30, packed=packed)
    assert (card.card_type, card.pan, card.name) == (1, "4761739001010010", "SILVA/JOAO")
    assert (card.track1, card.track2) == (TRACK1, TRACK2)
    tornikel_session.close()
    pinpad_sim.stop()
    assert pinpad_sim.shown("Cartao com chip")


def test_a_debit_without_a_purse_card_is_refused_with_its_output_cleared(tornikel_session):
    with pytest.raises(TornikelError) as caught:
        tornikel_session.purse_debit(100, 1, "20260102030405")
    assert caught.value.code is Code.PP_ERR_NO_PURSE_CARD
    result = caught.value.result
    assert result.output[:records.DEBIT_OUTPUT_SIZE] == b" " * records.DEBIT_OUTPUT_SIZE
    assert (result.receipt, result.log_status) == (0, 0)


def test_a_debit_record_of_the_wrong_size_is_refused(tornikel_session):
    output = (ctypes.c_uint8 * records.DEBIT_OUTPUT_SIZE_CURRENCY)()
    request = records.PurseDebitRequest(wSize=31, dwAmount=100, pszDateTime=b"20260102030405",
                                        pOutput=ctypes.cast(output,
                                                            ctypes.POINTER(ctypes.c_uint8)))
    assert tornikel_session.lib.PP_iMPDebit(ctypes.byref(request)) == Code.PP_ERR_PARAM
    assert bytes(output) == bytes(len(output))


def test_calls_without_a_session_give_not_open():
    with pytest.raises(TornikelError) as caught:
        Session().display("nobody there")
    assert caught.value.code is Code.PP_ERR_NOT_OPEN
